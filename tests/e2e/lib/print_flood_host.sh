#!/usr/bin/env bash
# A remote side that prints at will (VT-102 printer controller mode): 500 print runs in a row,
# then one far larger than a pipe holds, then a line to show; then it echoes what it gets.
for i in $(seq 1 500); do printf '\033[5ipage %d\r\n\033[4i' "$i"; done
printf 'AFTER FLOOD\r\n'
printf '\033[5i'
head -c 300000 /dev/zero | tr '\0' 'x'
printf '\033[4i'
printf 'STILL ALIVE\r\n'
exec cat
