#pragma once
// A small sequential file reader: the file is read in blocks of 1024 bytes and handed out byte by
// byte and line by line. A line ends at a line feed; carriage returns are dropped wherever they
// stand. The last line of the file comes together with EndOfLines, whether or not a line feed
// ends it; a file whose size is an exact multiple of the block size gives one more, empty, line
// (the end is only seen when the next block comes back empty).

#include <QByteArray>
#include <QString>
#include <functional>

class TCBinaryFile {
public:
    static constexpr int kBlockSize = 1024;

    // Flags of Open.
    enum : int {
        ofRecreate = 1,  // an existing file is deleted and created again, empty
        ofMustExist = 2, // a missing file is an error
    };
    // Codes left in LastError by a failed Open.
    enum : int {
        errDelete = 1,      // deleting the existing file failed
        errCreate = 2,      // creating the file failed
        errMissing = 3,     // the file is missing and had to exist
        errAlreadyOpen = 5, // this reader already has a file open
    };
    // The code of the last failed Open, whichever reader it was.
    static inline int LastError = 0;

    TCBinaryFile() = default;
    ~TCBinaryFile(); // closes the file
    TCBinaryFile(const TCBinaryFile&) = delete;
    TCBinaryFile& operator=(const TCBinaryFile&) = delete;

    // Opens the file with the system's open mode `openMode` (O_RDONLY, ...) after the flags' rule:
    // ofRecreate empties an existing file first, ofMustExist refuses a missing one, and without
    // either a missing file is created empty. Returns the handle, or -1.
    int Open(const QString& fileName, int openMode, int flags);
    // Reads `count` bytes at the current place, fewer only at the end of the file (short reads are
    // read on); a negative result is a read error, which the message box "Err I/O: " and the
    // system's error code reports first.
    int ReadBlock(char* buffer, int count);
    // The next byte: false when none comes (end of file or read error). `endOfFile` is set with
    // the file's last byte as well as when nothing is left.
    bool ReadChar(bool& endOfFile, char& c);
    // The bytes up to the next line feed, without it and without any carriage return.
    void ReadLine(QByteArray& line);
    // The same line decoded from the single-byte code page (Windows-1252).
    void ReadLine(QString& line);

    int Handle = -1;
    bool EndOfLines = false;
    QString FileName;
    char Buffer[kBlockSize] = {};
    int Count = 0;    // bytes of the block last read
    int Position = 0; // bytes of that block already handed out
    bool LastBlock = false;
    // A read failed: the file was taken as ended there, and what it still held was not read.
    bool ReadFailed = false;

    // Runs just before the read-error box, so that a caller grouping its writes in one
    // transaction can commit them before the user sees anything.
    std::function<void()> BeforeMessage;

    // Tests replace the system's read (handle, buffer, count -> bytes, or -1 with errno set) to
    // provoke read errors; an empty function gives the system's read back.
    using TReadFunction = std::function<long(int, char*, int)>;
    static void SetReadFunctionForTests(TReadFunction read);
};
