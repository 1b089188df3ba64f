// The message to the sysop: the caller is handed to the host's own message writer (menu function 27),
// addressed to SysOp in the configured area, with the page reason as the subject when there is one.
#include "page/message.h"

#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "term/screen.h"

namespace frundak {
namespace {

constexpr std::size_t kSubjectMax = 64;

constexpr char kDataWithSubject[] = "%d /T=SysOp /S=%c%s%c";
constexpr char kDataWithoutSubject[] = "%d /T=SysOp";

// The subject stands between double quotes in the data text, so a quote inside it would end the field.
void RemoveQuotes(char* text) {
    char* kept = text;
    for (const char* ch = text; *ch != '\0'; ++ch) {
        if (*ch != '"') *kept++ = *ch;
    }
    *kept = '\0';
}

}  // namespace

void LeaveMessageToSysop(char* subject, int16_t area) {
    char empty[1] = "";
    if (subject == nullptr) subject = empty;
    RemoveQuotes(subject);
    if (std::strlen(subject) > kSubjectMax) subject[kSubjectMax] = '\0';

    // The longest text: a six-character area, the fixed part, two quotes and 64 characters.
    char data[96];
    if (subject[0] != '\0') {
        std::snprintf(data, sizeof data, kDataWithSubject, area, '"', subject, '"');
    } else {
        std::snprintf(data, sizeof data, kDataWithoutSubject, area);
    }
    ClearScreen();
    HostMenuFunction(HostFunctionMessageWriter, data);
}

}  // namespace frundak
