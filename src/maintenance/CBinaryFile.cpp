/*
 * Implements the block reader. Open prepares and opens a POSIX file descriptor after the flag
 * rules, and ReadBlock fills the buffer by looping over short reads. ReadChar hands that buffer
 * out byte by byte and refills it, while ReadLine scans it for line feeds and uses ReadChar only
 * at block edges. Count, Position and LastBlock are the state these three keep in step. A test
 * hook can replace the system read for the whole process.
 */
#include "CBinaryFile.h"

#include "Cp1252.h"
#include "Prompt.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One replacement shared by every reader in the process; an empty function means the system read.
TCBinaryFile::TReadFunction& ReadForTests()
{
    static TCBinaryFile::TReadFunction read;
    return read;
}

bool FileExists(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0;
}

// Creates or truncates the file, then closes it at once; Open reopens it afterwards with the
// caller's own mode.
bool CreateEmpty(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

void TCBinaryFile::SetReadFunctionForTests(TReadFunction read) { ReadForTests() = std::move(read); }

TCBinaryFile::~TCBinaryFile()
{
    if (Handle >= 0)
        ::close(Handle);
}

int TCBinaryFile::Open(const QString& fileName, int openMode, int flags)
{
    if (Handle >= 0) {
        LastError = errAlreadyOpen;
        return -1;
    }
    const QByteArray path = QFile::encodeName(fileName);
    // Example: flags 0 opens an existing file as it is, and ofRecreate on a missing file creates
    // it just as flags 0 would.
    if (FileExists(path)) {
        if (flags == ofRecreate) {
            if (::unlink(path.constData()) != 0) {
                LastError = errDelete;
                return -1;
            }
            if (!CreateEmpty(path)) {
                LastError = errCreate;
                return -1;
            }
        }
    } else if (flags == ofMustExist) {
        LastError = errMissing;
        return -1;
    } else if (!CreateEmpty(path)) {
        LastError = errCreate;
        return -1;
    }
    // A failure of this final open returns -1 without setting LastError.
    const int fd = ::open(path.constData(), openMode | O_CLOEXEC);
    if (fd < 0)
        return -1;
    Handle = fd;
    FileName = fileName;
    return fd;
}

int TCBinaryFile::ReadBlock(char* buffer, int count)
{
    // Pipes and network file systems hand out less than asked although more follows: the block
    // is filled until `count` bytes or the true end of the file (a read that gives nothing).
    long n = 0;
    while (n < count) {
        long got;
        if (ReadForTests()) {
            // The hook is asked only for the bytes still missing from the block, count minus what
            // is already read.
            got = ReadForTests()(Handle, buffer + n, count - static_cast<int>(n));
        } else {
            do
                got = ::read(Handle, buffer + n, static_cast<size_t>(count - n));
            while (got < 0 && errno == EINTR);
        }
        if (got < 0) {
            n = -1;
            break;
        }
        if (got == 0)
            break;
        n += got;
    }
    // The error code is taken after the loop, so with the test hook it is the errno the hook left.
    // BeforeMessage runs before the box appears.
    if (n < 0) {
        const int code = errno;
        ReadFailed = true;
        if (BeforeMessage)
            BeforeMessage();
        AppMessageBox(nullptr, QStringLiteral("Err I/O: ") + QString::number(code), QStringLiteral("*APP*"),
                      MB_APP_OK);
    }
    return static_cast<int>(n);
}

bool TCBinaryFile::ReadChar(bool& endOfFile, char& c)
{
    endOfFile = false;
    // A block is read when none is loaded or the current one is used up. Example: a 1030-byte file
    // gives 1024 bytes, then 6 with LastBlock set, and endOfFile comes with the 6th byte. A
    // 2048-byte file needs a third, empty read before the end is seen.
    if (Count == 0 || Position == Count) {
        if (LastBlock) {
            endOfFile = true;
            return false;
        }
        Position = 0;
        Count = ReadBlock(Buffer, kBlockSize);
        if (Count != kBlockSize)
            LastBlock = true;
        if (Count < 1) {
            Count = 0; // a read error leaves nothing to hand out
            endOfFile = true;
            return false;
        }
    }
    ++Position;
    if (Position == Count && LastBlock)
        endOfFile = true;
    c = Buffer[Position - 1];
    return true;
}

void TCBinaryFile::ReadLine(QByteArray& line)
{
    line.clear();
    if (EndOfLines)
        return;
    // A last block that holds nothing was already exhausted, so the end is reported without
    // another read.
    if (LastBlock && Count == 0) {
        EndOfLines = true;
        return;
    }
    // ReadChar's rule, a block at a time: bytes up to the line feed are taken from the buffer
    // in one piece rather than one call each.
    for (;;) {
        // At a block edge, one ReadChar loads the next block and hands out its first byte, which
        // is then handled like any other byte.
        if (Count == 0 || Position == Count) {
            bool endOfFile;
            char c;
            const bool got = ReadChar(endOfFile, c);
            EndOfLines = endOfFile;
            if (!got || c == '\n')
                return;
            if (c != '\r')
                line.append(c);
            if (endOfFile)
                return;
            continue;
        }
        const char* from = Buffer + Position;
        const int available = Count - Position;
        const void* lf = std::memchr(from, '\n', static_cast<size_t>(available));
        const int take = lf ? static_cast<int>(static_cast<const char*>(lf) - from) : available;
        for (int i = 0; i < take; ++i)
            if (from[i] != '\r')
                line.append(from[i]);
        // Position also moves past the line feed, so the next call starts just after it.
        Position += lf ? take + 1 : take;
        if (Position == Count && LastBlock) {
            EndOfLines = true;
            return;
        }
        // Without a line feed the loop goes on into the next block, and the line grows across
        // blocks.
        if (lf)
            return;
    }
}

void TCBinaryFile::ReadLine(QString& line)
{
    QByteArray bytes;
    ReadLine(bytes);
    line = Cp1252Decode(bytes);
}
