#!/bin/sh
# A page as a push to an ntfy topic, which the ntfy app on the sysop's phone rings for; a tap opens the
# sysop's page on the node. For board.ini: [board] on_page = /usr/local/bin/page-ntfy.sh
#
#   PAGE_NTFY_URL        the topic (default below): on a public server, a name nobody would guess
#   PAGE_NTFY_AUTH_FILE  for a protected topic: a file (0600) holding the one line
#                        "Authorization: Bearer tk_..." (the token never goes on a command line)
#
# The board starts it with FRUNDAK_NODE, FRUNDAK_CALLER and FRUNDAK_REASON (code page 437, as the
# caller typed them) and FRUNDAK_SYSOP_URL; what the caller typed is only ever data here.
set -eu

url=${PAGE_NTFY_URL:-https://ntfy.sh/frundak-CHANGE-ME}
auth=${PAGE_NTFY_AUTH_FILE:-}

# Code page 437 to UTF-8, control characters left out.
text() { printf '%s' "$1" | iconv -f CP437 -t UTF-8 | tr -d '\000-\037\177'; }

node=$(text "${FRUNDAK_NODE:-?}")
caller=$(text "${FRUNDAK_CALLER:-}")
reason=$(text "${FRUNDAK_REASON:-}")
link=$(text "${FRUNDAK_SYSOP_URL:-}")
[ -n "$caller" ] || caller="A caller"
[ -n "$reason" ] || reason="(no reason given)"

set -- --silent --show-error --fail --max-time 8 \
    -H "Content-Type: text/plain; charset=utf-8" -H "Title: Page on node $node" -H "Priority: high" \
    -H "Tags: telephone_receiver"
[ -z "$link" ] || set -- "$@" -H "Click: $link"
[ -z "$auth" ] || set -- "$@" -H "@$auth"
printf '%s pages the sysop: %s\n' "$caller" "$reason" | curl "$@" --data-binary @- -- "$url"
