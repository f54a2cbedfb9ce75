// Replays the seed corpus of the libFuzzer targets, so that every input kept there is checked on
// every run (the fuzzers themselves run by hand, see the README).
#include "FmvLoadFuzz.h"
#include "QtPrint.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(FuzzCorpus, FmvLoad)
{
    const QDir dir(QStringLiteral(ZUVO_FUZZ_CORPUS_DIR "/fmv_load"));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        EXPECT_EQ(CheckFmvLoad(data, std::size_t(bytes.size())), QString());
        EXPECT_EQ(CheckFmvLoadFromFile(data, std::size_t(bytes.size())), QString());
    }
}
