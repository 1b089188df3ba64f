// The exports of the plug-in file, and what it does when it is executed instead of loaded.
//
// frundak.so is a shared object with an interpreter and an entry point of its own (as the C library is):
// a host dlopens it and calls PluginAttach and PluginMain; run directly, the dynamic loader starts it at
// DirectRun, which says which SDK made it and ends with exit code 1, as the DOS plug-ins did.
#include <unistd.h>

#include "entry.h"
#include "host/host.h"

extern "C" {

__attribute__((visibility("default"))) int PluginAttach(const HostTables* tables, const PcPlatform* pc) {
    frundak::AttachHost(tables, pc);
    return tables ? 0 : 1;
}

__attribute__((visibility("default"))) int PluginMain(int argc, char** argv) {
    frundak::PluginEntry(argc, argv);
    return 0;  // whatever the main routine did
}

}  // extern "C"

#ifdef FRUNDAK_PLUGIN_FILE
#ifndef FRUNDAK_INTERPRETER
#error "FRUNDAK_INTERPRETER must name the dynamic loader"
#endif

extern "C" {

__attribute__((section(".interp"), used)) const char frundakInterpreter[] = FRUNDAK_INTERPRETER;

// The loader jumps here with the stack as the kernel left it, which is not a call's alignment.
#if defined(__x86_64__) || defined(__i386__)
#define FRUNDAK_ENTRY_ALIGN force_align_arg_pointer
#else
#define FRUNDAK_ENTRY_ALIGN
#endif
__attribute__((noreturn, used, FRUNDAK_ENTRY_ALIGN)) void FrundakDirectRun() {
    static const char kBanner[] = "ProBoard SDK 2.01\r\n";
    ssize_t written = write(STDOUT_FILENO, kBanner, sizeof kBanner - 1);
    (void)written;
    _exit(1);
}

}  // extern "C"
#endif
