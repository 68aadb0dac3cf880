#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <iterator>
#include <string>

#include "tests/support/test_support.h"
#include "utils/errors.h"
#include "utils/regular_file.h"

namespace {

using tarnel::test_support::message_of;

std::size_t open_descriptors() {
    const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)));
}

// Whatever stands at the path, only a regular file within the bound is
// read; a FIFO is refused without waiting for a writer, /dev/zero without
// reading it, and a large file by its size.
TEST(RegularFile, ReadsOnlyRegularFilesWithinTheBound) {
    QTemporaryDir dir;
    const auto at = [&](const char* name) { return dir.filePath(name).toStdString(); };
    {
        QFile f(dir.filePath("plain.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("twelve bytes");
    }
    ASSERT_EQ(::mkfifo(at("fifo.txt").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", at("zero.txt").c_str()), 0);
    ASSERT_EQ(::symlink(at("plain.txt").c_str(), at("link.txt").c_str()), 0);
    {
        QFile sparse(dir.filePath("sparse.txt"));  // 1 GB without a byte written
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(std::int64_t{1} << 30));
    }

    EXPECT_EQ(tarnel::read_regular_file(at("plain.txt"), 12), "twelve bytes");
    EXPECT_EQ(tarnel::read_regular_file(at("link.txt"), 100), "twelve bytes");
    const struct {
        const char* name;
        std::uint64_t bound;
        std::string why;
    } refused[] = {
        {"plain.txt", 11, "it holds 12 bytes, more than the 11 bytes that such a file can hold"},
        {"fifo.txt", 100, "it is a FIFO, not a regular file"},
        {"zero.txt", 100, "it is a character device, not a regular file"},
        {"sparse.txt", std::uint64_t{1} << 29, "it holds 1073741824 bytes, more than the 536870912 bytes that such a file can hold"},
        {"", 100, "it is a directory, not a regular file"},
        {"missing.txt", 100, "No such file or directory"},
    };
    const std::size_t open_before = open_descriptors();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_of<tarnel::RuntimeError>([&] { tarnel::read_regular_file(at(c.name), c.bound); }),
                  "cannot read " + at(c.name) + ": " + c.why);
    }
    // A refused file is left closed, however far it got.
    EXPECT_EQ(open_descriptors(), open_before);
}

TEST(RegularFile, ReadsPartsWithinItsSize) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("f").toStdString();
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0123456789");
    }
    const tarnel::RegularFile file(path, 100);
    EXPECT_EQ(file.size(), 10u);
    EXPECT_EQ(file.read_at(6, 4), "6789");
    EXPECT_EQ(file.read_at(10, 0), "");
    EXPECT_EQ(message_of<tarnel::RuntimeError>([&] { file.read_at(8, 3); }),
              "cannot read " + path + ": bytes 8 to 11 lie beyond its 10 bytes");
    // A file cut short after it was opened is not taken for whole.
    ASSERT_EQ(::truncate(path.c_str(), 5), 0);
    EXPECT_EQ(message_of<tarnel::RuntimeError>([&] { file.read_all(); }),
              "cannot read " + path + ": it became shorter while it was read");
}

}  // namespace
