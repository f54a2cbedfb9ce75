#pragma once
// The least a read of whole tables costs on Firebird: the client library alone, on an attachment
// of its own, in one read-only snapshot transaction, each table's SELECT prepared, its rows
// fetched one by one and each value read (a text's every byte, a blob opened, measured, read in
// segments and closed), nothing written anywhere. bench_complet measures the complete export
// against it.
//
// The SELECTs are those the export runs: "SELECT * FROM table ORDER BY key" with its text blobs
// cast to texts in the rows, as the Firebird session's table read builds it
// (FirebirdSession::ReadTable, TextsCast), and the same fallback when a text does not fit the
// room: that table read again with its blobs, now and in the later passes.

#include "BenchSupport.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace bench {

class FirebirdFetch {
public:
    // Attaches to the database of `s` as the program does (its user, the character set NONE,
    // dialect 3).
    explicit FirebirdFetch(const Server& s);
    ~FirebirdFetch();
    FirebirdFetch(const FirebirdFetch&) = delete;
    FirebirdFetch& operator=(const FirebirdFetch&) = delete;

    // Builds the SELECTs of `tables`, each ordered by `orderColumns` at the same index, outside
    // any measure.
    void Describe(const QStringList& tables, const QStringList& orderColumns);
    // One pass over the tables in their order; the rows fetched.
    qint64 Fetch();
    // The SELECT each table ran in the last pass.
    QStringList Statements() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace bench
