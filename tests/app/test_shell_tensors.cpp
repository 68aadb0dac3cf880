// The tensor library is no part of the program's start: the window is built
// and painted without it, and the shell's plugin brings it in when the ABR
// store, a detector run or training first needs it. A plugin that cannot be
// loaded, or is not the one the build made, is said in words.
#include <gtest/gtest.h>
#include <link.h>

#include <QApplication>
#include <QFile>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <string>

#include "app/abr_workbench.h"
#include "app/main_window.h"
#include "app/tensor_entry.h"
#include "gui/learning_panel.h"
#include "tests/app/shell_fixtures.h"
#include "tests/support/test_application.h"
#include "utils/errors.h"

namespace {

// Whether a shared object whose file name holds `name` is loaded.
bool loaded(const std::string& name) {
    struct Search {
        const std::string* name;
        bool found = false;
    } search{&name};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::string(info->dlpi_name).find(*s->name) != std::string::npos) s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

bool tensor_library_loaded() { return loaded("libtorch_cpu.so") || loaded("libc10.so"); }

class ShellTensors : public ::testing::Test {
protected:
    void SetUp() override {
        tarnel::testing::application<QApplication>();
        qputenv("XDG_DATA_HOME", data_home.path().toUtf8());
    }
    QTemporaryDir data_home;
};

// First in this process: nothing has loaded the library before.
TEST_F(ShellTensors, TheWindowStartsWithoutTheTensorLibraryAndTheABRPageBringsIt) {
    ASSERT_FALSE(tensor_library_loaded());
    shell_test::ScriptedWindow window;
    window.show();
    tarnel::testing::process_events_until([] { return false; }, 100);
    EXPECT_FALSE(tensor_library_loaded());
    EXPECT_FALSE(loaded("libtarnel_tensors.so"));

    // The ABR store opens when its page is first shown, through the plugin,
    // on the store's own thread.
    auto* abr = window.findChild<ABRWorkbench*>();
    ASSERT_TRUE(abr);
    window.findChild<QStackedWidget*>()->setCurrentWidget(abr);
    ASSERT_TRUE(tarnel::testing::process_events_until([&] { return !abr->storeOpening(); }));
    EXPECT_TRUE(loaded("libtarnel_tensors.so"));
    EXPECT_TRUE(tensor_library_loaded());
    EXPECT_TRUE(abr->storeNotice().isEmpty()) << abr->storeNotice().toStdString();
    EXPECT_TRUE(window.failures.isEmpty());
}

TEST_F(ShellTensors, ThePluginGivesEveryEntryAndTrainingGetsItsNetwork) {
    const tarnel::shell::TensorEntry& entry = tarnel::shell::tensor_entry();
    EXPECT_TRUE(entry.detector.load_model && entry.detector.run_tiles && entry.open_store && entry.init_model);
    EXPECT_EQ(&tarnel::shell::tensor_entry(), &entry);  // loaded once

    // A store opened through the plugin is written where the workbench says.
    const auto opened = entry.open_store(data_home.filePath("store").toStdString());
    ASSERT_TRUE(opened.store);
    EXPECT_EQ(opened.store->size(), 0u);
    EXPECT_EQ(opened.store->location(), data_home.filePath("store/trace_bank.trch").toStdString());

    // The training panel of the window starts from the plugin's network and
    // stops where training is not offered yet.
    shell_test::ScriptedWindow window;
    auto* training = window.findChild<TrainWidget*>();
    ASSERT_TRUE(training);
    ASSERT_TRUE(training->_init_model);
    EXPECT_TRUE(training->_init_model());
}

// Files that are not the plugin the build made are refused in words before
// the system's loader maps them: cut short (which would otherwise end the
// program inside dlopen), altered, missing, not a library at all, or another
// library of the program's.
TEST_F(ShellTensors, APluginThatIsNotTheBuiltOneIsRefusedInWords) {
    const std::string plugin = tarnel::shell::tensor_plugin_path();
    QFile built(QString::fromStdString(plugin));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    const QByteArray bytes = built.readAll();
    const std::string size = std::to_string(bytes.size());
    QTemporaryDir dir;
    const auto copy = [&](const char* name, const QByteArray& content) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName().toStdString();
    };
    QByteArray altered = bytes;
    altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x5a);
    std::string beside = plugin.substr(0, plugin.rfind('/')) + "/libconfig_defaults.so";
    const struct {
        std::string path, says;
    } cases[] = {
        {copy("1k.so", bytes.left(1024)), "1k.so is not the plugin this program was built with: it holds 1024 bytes "
                                          "where the build's holds " + size},
        {copy("4k.so", bytes.left(4096)), "4k.so is not the plugin this program was built with: it holds 4096 bytes"},
        {copy("half.so", bytes.left(bytes.size() / 2)), "half.so is not the plugin this program was built with"},
        {copy("altered.so", altered), "altered.so is not the plugin this program was built with: its bytes differ "
                                      "from the build's"},
        {copy("text.so", "not a library"), "text.so is not the plugin this program was built with"},
        {dir.filePath("missing.so").toStdString(), "missing.so: No such file or directory"},
        {beside, beside + " is not the plugin this program was built with"},
    };
    for (const auto& c : cases) {
        try {
            tarnel::shell::load_tensor_entry(c.path);
            ADD_FAILURE() << c.path;
        } catch (const tarnel::RuntimeError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("The tensor library could not be loaded (", 0), 0u) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            EXPECT_NE(what.find("). The detector, the ABR store and training need it."), std::string::npos) << what;
        }
    }
}

}  // namespace
