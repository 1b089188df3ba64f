#!/bin/sh
# A page as a mail to the sysop, through the system's mail command (mailutils, bsd-mailx or s-nail and a
# mail transfer agent). For board.ini: [board] on_page = /usr/local/bin/page-mail.sh
#
#   PAGE_MAIL_TO  who gets it (default: the local root, which /etc/aliases may send on)
#
# The board starts it with FRUNDAK_NODE, FRUNDAK_CALLER and FRUNDAK_REASON (code page 437, as the
# caller typed them) and FRUNDAK_SYSOP_URL; what the caller typed is only ever data here.
set -eu

to=${PAGE_MAIL_TO:-root}

# Code page 437 to UTF-8, control characters left out (no caller's line break reaches a header).
text() { printf '%s' "$1" | iconv -f CP437 -t UTF-8 | tr -d '\000-\037\177'; }

node=$(text "${FRUNDAK_NODE:-?}")
caller=$(text "${FRUNDAK_CALLER:-}")
reason=$(text "${FRUNDAK_REASON:-}")
link=$(text "${FRUNDAK_SYSOP_URL:-}")
[ -n "$caller" ] || caller="A caller"
[ -n "$reason" ] || reason="(no reason given)"

{
    printf '%s pages the sysop on node %s.\n\nReason: %s\n' "$caller" "$node" "$reason"
    [ -z "$link" ] || printf '\nTake the chat: %s\n' "$link"
} | mail -s "Page from $caller on node $node" -- "$to"
