/*
 * The plug-in ABI, version 1: what a host fills before it calls the plug-in, and what the plug-in file
 * exports. Plain C so that any host can include it; the console host sees the plug-in only through this.
 *
 * The host fills a table of 256 operations (operation N is services[N]) and 36 host variables, and a
 * PcPlatform with what a DOS program would take from the PC itself: the local keyboard queue and the CPU
 * time spent on pacing. Entries the host does not provide are null.
 *
 * Carrier loss: when the caller's line is gone, a host's operations may not return as if nothing
 * happened, since the plug-in's loops only end on keys. The console host throws a C++ exception out of
 * the operation; it unwinds through the plug-in's frames to the host's call of PluginMain. The plug-in
 * is built with exceptions (unwind tables in every frame) and keeps nothing across host calls that such
 * an unwind would leak, so this is safe. A host of this ABI written in another language must end the
 * run in the same way, by unwinding, or must keep answering until the plug-in returns.
 */
#ifndef FRUNDAK_HOST_API_H
#define FRUNDAK_HOST_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FRUNDAK_ABI_VERSION 1

typedef void (*HostOp)(void);

typedef struct HostTables {
    HostOp services[256]; /* operation N is services[N]; entries not provided are null */
    void *variables[36];  /* host variable N; entries not provided are null            */
} HostTables;

typedef struct PcPlatform {
    void (*FlushLocalKeys)(void);                    /* drop the local keyboard's type-ahead  */
    void (*StuffLocalKey)(uint8_t ch, uint8_t scan); /* queue one key on the local keyboard   */
    void (*Spin)(uint64_t steps);                    /* the CPU counting that many loop steps */
} PcPlatform;

/* Operation numbers: the index of each operation in HostTables.services. */
enum HostOperation {
    HostOpPutChar = 23,
    HostOpPrintf = 27,
    HostOpMenuFunction = 131,
    HostOpWaitForKeyIn = 133,
    HostOpInputLine = 134,
    HostOpLog = 135,
    HostOpInstallHandler = 146,
    HostOpPlayMusic = 161,
    HostOpPollKey = 179,
    HostOpWaitKey = 180,
    HostOpLastKeyRemote = 187,
    HostOpClearEol = 192,
    HostOpGetIniVar = 193,
    HostOpSetRemoteOutput = 205,
    HostOpChatEnd = 211
};

/* The C type of each operation. */
typedef void (*HostPutCharFn)(int ch); /* low 8 bits */
typedef int (*HostPrintfFn)(const char *format, ...);
typedef int (*HostMenuFunctionFn)(int number, const char *data);
typedef char (*HostWaitForKeyInFn)(const char *keys);
typedef void (*HostInputLineFn)(char *buffer, int maximum, int mode); /* buffer holds maximum + 1 */
typedef void (*HostLogFn)(int level, const char *text);
typedef int16_t (*HostKeyHandler)(uint16_t key); /* 1 takes the key, 0 leaves it to the host */
typedef int (*HostInstallHandlerFn)(int kind, HostKeyHandler handler);
typedef signed char (*HostPlayMusicFn)(const char *tune, const char *stopKeys);
typedef signed char (*HostPollKeyFn)(void);
typedef uint16_t (*HostWaitKeyFn)(void);
typedef int (*HostLastKeyRemoteFn)(void);
typedef void (*HostClearEolFn)(void);
typedef int (*HostGetIniVarFn)(const char *plugin, const char *key, char *buffer,
                               int maximum); /* buffer holds maximum + 1 */
typedef void (*HostSetRemoteOutputFn)(int on);
typedef void (*HostChatEndFn)(void);

/* Menu function numbers, the first argument of HostMenuFunction. */
enum HostMenuFunctionNumber {
    HostFunctionDisplay = 20,       /* the host's status display: "ON /Q" shows it, "OFF /Q" hides it */
    HostFunctionMessageWriter = 27, /* a message from the caller; the data names the addressee and area */
    HostFunctionSendFile = 32,      /* a file to the caller */
    HostFunctionShowFile = 39       /* a text or ANSI file shown to the caller */
};

/* The handler kind that is called with each key of the local keyboard (scan code in the high byte). */
#define HOST_HANDLER_LOCAL_KEY 6

/* Host variable numbers: the index of each variable in HostTables.variables. */
enum HostVariable {
    HostVarUser = 0,        /* the user record, HOST_USER_RECORD_SIZE bytes */
    HostVarPageReason = 19, /* HOST_PAGE_REASON_SIZE bytes                  */
    HostVarTimesPaged = 20  /* a uint16_t                                   */
};

/* The user record's layout, as byte offsets. */
#define HOST_USER_RECORD_SIZE 1024
#define HOST_USER_NAME_OFFSET 0x28
#define HOST_USER_NAME_SIZE 36       /* with the NUL */
#define HOST_USER_FLAGS_OFFSET 0x260 /* 32-bit little-endian */
#define HOST_USER_FLAG_ANSI 2u

#define HOST_PAGE_REASON_SIZE 51 /* up to 50 characters and the NUL */

/* Exported by the plug-in file. */
typedef int (*PluginAttachFn)(const HostTables *tables, const PcPlatform *pc); /* 0 = attached */
typedef int (*PluginMainFn)(int argc, char **argv);                            /* always 0     */

int PluginAttach(const HostTables *tables, const PcPlatform *pc);
int PluginMain(int argc, char **argv);

#ifdef __cplusplus
}
#endif

#endif
