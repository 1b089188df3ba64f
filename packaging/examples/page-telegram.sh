#!/bin/sh
# A page as a message from a chat bot (Telegram's Bot API: sendMessage) to the sysop's chat with it;
# the link in it opens the sysop's page on the node. For board.ini:
#   [board] on_page = /usr/local/bin/page-telegram.sh
#
#   PAGE_BOT_TOKEN_FILE  a file (0600, the board's user's) holding the bot's token, as its maker gave it
#                        (default /etc/frundak/bot-token); the token never goes on a command line
#   PAGE_BOT_CHAT        the chat to write to (the sysop's chat id with the bot)
#   PAGE_BOT_API         the API's address (default https://api.telegram.org)
#
# The board starts it with FRUNDAK_NODE, FRUNDAK_CALLER and FRUNDAK_REASON (code page 437, as the
# caller typed them) and FRUNDAK_SYSOP_URL; what the caller typed is only ever data here.
set -eu

token_file=${PAGE_BOT_TOKEN_FILE:-/etc/frundak/bot-token}
chat=${PAGE_BOT_CHAT:?set PAGE_BOT_CHAT to the chat id}
api=${PAGE_BOT_API:-https://api.telegram.org}

# Code page 437 to UTF-8, control characters left out.
text() { printf '%s' "$1" | iconv -f CP437 -t UTF-8 | tr -d '\000-\037\177'; }

token=$(tr -d ' \t\r\n' < "$token_file")
case $token in
    '' | *[!A-Za-z0-9:_-]*) echo "$token_file: no bot token" >&2; exit 2 ;;
esac
case $api in
    *[!A-Za-z0-9:/._-]*) echo "PAGE_BOT_API: no address" >&2; exit 2 ;;
esac

node=$(text "${FRUNDAK_NODE:-?}")
caller=$(text "${FRUNDAK_CALLER:-}")
reason=$(text "${FRUNDAK_REASON:-}")
link=$(text "${FRUNDAK_SYSOP_URL:-}")
[ -n "$caller" ] || caller="A caller"
[ -n "$reason" ] || reason="(no reason given)"
message=$(printf '%s pages the sysop on node %s: %s' "$caller" "$node" "$reason")
[ -z "$link" ] || message=$(printf '%s\n%s' "$message" "$link")

# The address with the token goes to curl on its standard input, as its configuration.
printf 'url = "%s/bot%s/sendMessage"\n' "$api" "$token" |
    curl --config - --silent --show-error --fail --max-time 8 \
        --data-urlencode "chat_id=$chat" --data-urlencode "text=$message" --output /dev/null
