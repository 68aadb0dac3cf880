#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"
#include "utils/save_file.h"

namespace {

std::string contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
}

// Writes that stop at the file size limit, as on a full disk: the reason is
// said in words with the bytes that made it, the previous file stays whole
// and no temporary is left behind.
TEST(SaveFile, AWriteCutShortIsReportedAndChangesNothing) {
    const struct {
        const char* name;
        std::size_t buffer, piece, pieces;
        std::string why;
    } cases[] = {
        {"small writes gathered", 1 << 20, 1000, 300, "the disk is full or the file is too large: wrote 100000 of 300000 bytes"},
        {"one large write", 4096, 250000, 1, "the disk is full or the file is too large: wrote 100000 of 250000 bytes"},
        {"after the blocks before it", 60000, 60000, 3, "the disk is full or the file is too large: wrote 100000 of 120000 bytes"},
        // The limit met exactly: the next write fails with the system's reason.
        {"a write past the limit", 50000, 50000, 3, "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.txt");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("previous");
        }
        const std::string message = tarnel::test_support::message_of<tarnel::RuntimeError>([&] {
            tarnel::test_support::FileSizeLimit limit(100000);
            tarnel::SaveFile file(path, c.buffer);
            const std::string piece(c.piece, 'x');
            for (std::size_t i = 0; i < c.pieces; ++i) file.write(piece);
            file.commit();
        });
        EXPECT_EQ(message, "cannot write " + path.toStdString() + ": " + c.why);
        EXPECT_EQ(contents(path), "previous");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.txt"});
    }
}

TEST(SaveFile, WholeWritesReplaceTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    std::string expected;
    {
        tarnel::SaveFile file(path, 8);
        for (const char* piece : {"ab", "cdefghij", "", "klmnopqrstuvwxyz", "!"}) {
            file.write(piece);
            expected += piece;
            EXPECT_EQ(contents(path), "<missing>");  // nothing shows before the commit
        }
        file.commit();
    }
    EXPECT_EQ(contents(path), expected);
    EXPECT_EQ(tarnel::test_support::message_of<tarnel::RuntimeError>(
                  [&] { tarnel::SaveFile(dir.filePath("no/such/folder/out.txt")); })
                  .rfind("cannot write " + dir.filePath("no/such/folder/out.txt").toStdString() + ": ", 0),
              0u);
}

}  // namespace
