// The canvas takes each of its own drawing paths where the path's probe
// leaves the running engine's pixels, whatever Qt version the engine says
// it is, and leaves to the engine only a path whose probe differs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <map>
#include <string>

#include "gui/canvas/engine_reproduced.h"
#include "tests/support/test_application.h"

namespace {

using tarnel::paint::FastPath;
using tarnel::paint::kFastPaths;
using tarnel::paint::name_of;
using tarnel::paint::probe_agrees;

// Every probe agrees on the Qt the tests run on: the pixel tests compare the
// canvas's own paths with the engine, not the engine with itself.
TEST(EngineReproduced, EveryProbeAgreesOnTheQtTheTestsRunOn) {
    tarnel::testing::application<QGuiApplication>();
    for (const FastPath path : kFastPaths) EXPECT_TRUE(probe_agrees(path)) << name_of(path);
}

// One pixel changed in what a path drew on its probe makes that probe
// differ, and no other.
TEST(EngineReproduced, APixelChangedMakesOnlyThatProbeDiffer) {
    tarnel::testing::application<QGuiApplication>();
    for (const FastPath changed : kFastPaths) {
        int drawn = 0;
        const auto tamper = [&](FastPath path, QImage& image) {
            ++drawn;
            if (path == changed) reinterpret_cast<QRgb*>(image.scanLine(image.height() - 1))[image.width() - 1] ^= 1;
        };
        for (const FastPath path : kFastPaths)
            EXPECT_EQ(probe_agrees(path, tamper), path != changed) << name_of(path) << ", " << name_of(changed) << " changed";
        EXPECT_GE(drawn, static_cast<int>(kFastPaths.size())) << "every probe compares what its path drew";
    }
}

// The paths a program would take, run as a process of its own (the
// findings are the process's), with `arguments` and `environment` added.
struct Taken {
    std::string said;  // all it wrote on standard output
    std::map<std::string, std::string> paths;  // path → "on" or "off"
};

Taken run_engine_paths(const QStringList& arguments, const QProcessEnvironment& added) {
    const QDir bin = QFileInfo(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string())).absoluteDir();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("TARNEL_ENGINE_ONLY");
    for (const QString& key : added.keys()) environment.insert(key, added.value(key));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(bin.filePath("engine_paths"), arguments);
    Taken taken;
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        ADD_FAILURE() << "engine_paths did not end well: " << child.errorString().toStdString();
        return taken;
    }
    taken.said = child.readAllStandardOutput().toStdString();
    for (const QString& line : QString::fromStdString(taken.said).split('\n')) {
        const qsizetype colon = line.lastIndexOf(": ");
        if (colon > 0) taken.paths[line.left(colon).toStdString()] = line.mid(colon + 2).toStdString();
    }
    return taken;
}

// A Qt that says it is another version than the one built against (as a
// distribution's point release or a newer Qt does) keeps every path whose
// probe agrees: here, all of them, and nothing is said of them.
TEST(EngineReproduced, AnotherQtVersionKeepsThePathsWhoseProbesAgree) {
    const QDir lib(QFileInfo(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()))
                       .absoluteDir()
                       .filePath("../lib"));
    QProcessEnvironment preloaded;
    preloaded.insert("LD_PRELOAD", lib.filePath("libqversion_shim.so"));
    // The sanitizer's runtime then no longer comes first: it is told so.
    preloaded.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    const Taken taken = run_engine_paths({}, preloaded);
    ASSERT_NE(taken.said.find("Qt 6.99.1\n"), std::string::npos) << "the other version was not reported: " << taken.said;
    ASSERT_NE(std::string("6.99.1"), QT_VERSION_STR);
    for (const FastPath path : kFastPaths) EXPECT_EQ(taken.paths.at(std::string(name_of(path))), "on") << name_of(path);
    EXPECT_EQ(taken.said.find("canvas:"), std::string::npos) << taken.said;
}

// A path whose probe differs is left to the engine, in one line on standard
// output; the others are kept.
TEST(EngineReproduced, APathWhoseProbeDiffersIsLeftToTheEngine) {
    for (const FastPath differing : {FastPath::thin_lines, FastPath::glyph_places}) {
        const std::string name(name_of(differing));
        const Taken taken = run_engine_paths({"--differ", QString::fromStdString(name)}, {});
        for (const FastPath path : kFastPaths)
            EXPECT_EQ(taken.paths.at(std::string(name_of(path))), path == differing ? "off" : "on") << name_of(path);
        const std::string line = "canvas: the raster engine of Qt " + std::string(qVersion()) + " draws " + name +
                                 " otherwise than the canvas's own path would: the engine draws them\n";
        EXPECT_NE(taken.said.find(line), std::string::npos) << taken.said;
        EXPECT_EQ(taken.said.find("canvas:"), taken.said.rfind("canvas:")) << "one line: " << taken.said;
    }
}

// A path asked for while another thread probes it is left to the engine
// for that call rather than waited for (the GUI thread never waits on the
// probe started beside it), and taken once its probe agreed.
TEST(EngineReproduced, APathAskedWhileProbedElsewhereIsNotWaitedFor) {
    for (const FastPath path : {FastPath::image_stepping, FastPath::glyph_places}) {
        const std::string name(name_of(path));
        const Taken taken = run_engine_paths({"--asked-while-probing", QString::fromStdString(name)}, {});
        EXPECT_NE(taken.said.find(name + " while probed: off\n"), std::string::npos) << taken.said;
        EXPECT_EQ(taken.paths.at(name), "on") << taken.said;
    }
}

// The environment can leave everything to the engine.
TEST(EngineReproduced, TheEnvironmentLeavesEveryPathToTheEngine) {
    QProcessEnvironment engine_only;
    engine_only.insert("TARNEL_ENGINE_ONLY", "1");
    const Taken taken = run_engine_paths({}, engine_only);
    for (const FastPath path : kFastPaths) EXPECT_EQ(taken.paths.at(std::string(name_of(path))), "off") << name_of(path);
}

}  // namespace
