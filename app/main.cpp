#include <QStringList>
#include <QThreadPool>

#include <cstdlib>

#include "app/companions.h"
#include "app/entry.h"
#include "app/native_libs.h"
#include "core/platform/allocator.h"
#include "core/platform/command_line.h"
#include "core/platform/elevation.h"
#include "core/platform/single_instance.h"
#include "core/platform/win32.h"
#include "core/selftest/selftest.h"
#include "core/storage/json_file.h"
#include "core/storage/log.h"
#include "core/storage/preferences.h"
#include "core/tools/maintenance.h"
#include "ui/app.h"
#include "ui/fonts.h"

namespace {

constexpr int kWorkersAtExitMs = 3000;

int RunInterface(int& argc, char** argv, const std::vector<std::string>& arguments) {
    kz::ui::GuardedApplication app(argc, argv);
    kz::ui::GuardedApplication::setApplicationName(QStringLiteral("KORVANE Zorariviv"));
    // The theme first: it starts the splash's drawing on workers, which then
    // runs while the fonts load here.
    kz::ui::App::Initialize(app);
    kz::ui::LoadEmbeddedFonts();
    QStringList list;
    for (const auto& argument : arguments) list << QString::fromStdString(argument);
    kz::ui::App::Boot(list);
    const int code = kz::ui::GuardedApplication::exec();
    // A job still on the workers (a scan, a sample) would run on while the
    // program's statics are torn down under it: let it end, briefly, and
    // otherwise leave without tearing them down.
    if (!QThreadPool::globalInstance()->waitForDone(kWorkersAtExitMs)) {
        kz::Log::Write("Salida: quedaban trabajos en curso; se cierra sin esperarlos.");
        std::_Exit(code);
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    kz::Allocator::PreferReturningMemory();
    const std::vector<std::string> arguments = kz::CommandLine::Arguments(argc, argv);
    kz::Program::Roads roads;
    kz::Program::InstallCompanions();
    roads.maintenance = [] { return kz::Maintenance::RunFromCommandLine(); };
    roads.selfTest = [](const std::vector<std::string>& args) { return kz::SelfTest::Run(args); };
    roads.isAdmin = [] { return kz::Elevation::IsAdmin(); };
    roads.preferences = [] { return kz::Preferences::Clean(kz::JsonFile::LoadObject(kz::Preferences::Path())); };
    roads.relaunchAsAdmin = [](const std::string& line) { return kz::Elevation::RelaunchAsAdmin(line); };
    roads.singleInstance = [] { return kz::SingleInstance::Claim(); };
    roads.log = [](const std::string& line) { kz::Log::Write(line); };
    roads.prepareNativeLibs = [] { kz::NativeLibs::Prepare(); };
    roads.interactive = [&] { return RunInterface(argc, argv, arguments); };
    roads.fatal = [](const std::string& text) { kz::Win32::MessageBox(0, text, "KORVANE Zorariviv", 16); };
    return kz::Program::Main(arguments, roads);
}
