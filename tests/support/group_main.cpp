// The main of a test binary that holds the tests of several files of one
// folder. `--tarnel_files=a.cpp,b.h` runs only the tests defined in those
// files (paths relative to the project, as the build passes them), so each
// test's own CTest entry runs exactly its own files; without it every test
// of the binary runs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool defined_in(std::string_view file, const std::vector<std::string>& files) {
    for (const std::string& f : files)
        if (file == f || (file.size() > f.size() && file.ends_with(f) && file[file.size() - f.size() - 1] == '/'))
            return true;
    return false;
}

}  // namespace

// The canvas's probes of its drawing paths, where the binary has the canvas:
// its application object lives to the process's end, and a probe still
// painting while the static objects go would crash.
namespace tarnel::paint {
void settle_engine_probes() __attribute__((weak));
}  // namespace tarnel::paint

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string_view flag = "--tarnel_files=";
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with(flag)) continue;
        std::stringstream list{std::string(arg.substr(flag.size()))};
        for (std::string f; std::getline(list, f, ',');)
            if (!f.empty()) files.push_back(f);
    }
    if (!files.empty()) {
        std::string filter;
        const auto* unit = ::testing::UnitTest::GetInstance();
        for (int s = 0; s < unit->total_test_suite_count(); ++s) {
            const auto* suite = unit->GetTestSuite(s);
            for (int t = 0; t < suite->total_test_count(); ++t) {
                const auto* info = suite->GetTestInfo(t);
                if (defined_in(info->file(), files))
                    filter += std::string(info->test_suite_name()) + "." + info->name() + ":";
            }
        }
        // A file without tests runs none.
        GTEST_FLAG_SET(filter, filter.empty() ? std::string("-*") : filter);
    }
    const int failed = RUN_ALL_TESTS();
    if (tarnel::paint::settle_engine_probes) tarnel::paint::settle_engine_probes();
    return failed;
}
