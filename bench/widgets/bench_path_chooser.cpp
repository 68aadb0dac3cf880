// Adding a folder of many ".tif" files to the file picker: the duplicate test
// must keep the whole addition linear in the number of files.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <optional>

#include "tests/support/test_application.h"
#include "widgets/path_chooser.h"

namespace {

class FolderPicker : public TFilePickerWidget {
public:
    explicit FolderPicker(QString folder) : _folder(std::move(folder)) {}

protected:
    std::optional<QStringList> _choose_paths(QFileDialog::FileMode) override { return QStringList{_folder}; }

private:
    QString _folder;
};

// One folder per size, made once.
const QString& folder_of(int files) {
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    auto& dir = folders[files];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        for (int i = 0; i < files; ++i) QFile(dir->filePath(QStringLiteral("img_%1.tif").arg(i))).open(QIODevice::WriteOnly);
    }
    static std::map<int, QString> paths;
    return paths[files] = dir->path();
}

void BM_AddFolder(benchmark::State& state) {
    tarnel::testing::application<QApplication>();
    const int files = static_cast<int>(state.range(0));
    const QString folder = folder_of(files);
    for (auto _ : state) {
        FolderPicker picker(folder);
        picker.add_folder_files();
        picker.add_folder_files();  // every path a second time: all duplicates
        benchmark::DoNotOptimize(picker.get_files().size());
    }
    state.SetComplexityN(files);
}
BENCHMARK(BM_AddFolder)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
