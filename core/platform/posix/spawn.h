#pragma once
// What the Linux build's process calls share to start a child with
// posix_spawn: the start failures in Windows's words, and the spawn's file
// actions and attributes. Only *_posix.cpp and *_sim.cpp files include this
// header.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace kz::posix {

// A start failure in the words Windows uses for it.
inline std::string StartErrorMessage(int error) {
    switch (error) {
        case ENOENT:
            return "El sistema no puede encontrar el archivo especificado.";
        case ENOTDIR:
            return "El sistema no puede encontrar la ruta especificada.";
        case EACCES:
        case EPERM:
            return "Acceso denegado.";
        case ENOEXEC:
            return "La aplicación especificada no es una aplicación válida.";
        case ENOMEM:
            return "No hay suficiente memoria para procesar este comando.";
        default:
            return std::strerror(error);
    }
}

// The file actions and attributes of one spawn, released when it goes.
class SpawnSetup {
public:
    SpawnSetup() = default;
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (actionsReady_) posix_spawn_file_actions_destroy(&actions_);
        if (attrReady_) posix_spawnattr_destroy(&attr_);
    }

    // Sets the library's structures up; false when it could not.
    bool Init() {
        actionsReady_ = posix_spawn_file_actions_init(&actions_) == 0;
        attrReady_ = posix_spawnattr_init(&attr_) == 0;
        return actionsReady_ && attrReady_;
    }

    // Standard output and error into these descriptors, every signal at its
    // default and none blocked, in a process group of its own.
    void ToPipesInOwnGroup(int stdoutFd, int stderrFd) {
        posix_spawn_file_actions_adddup2(&actions_, stdoutFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, stderrFd, STDERR_FILENO);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        posix_spawnattr_setpgroup(&attr_, 0);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    posix_spawn_file_actions_t* Actions() { return &actions_; }
    posix_spawnattr_t* Attributes() { return &attr_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attr_{};
    bool actionsReady_ = false;
    bool attrReady_ = false;
};

}  // namespace kz::posix
