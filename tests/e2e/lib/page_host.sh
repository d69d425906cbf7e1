#!/bin/sh
# A remote side that prints one fixed test page and then stays connected.
cat "$1"
exec sleep 600
