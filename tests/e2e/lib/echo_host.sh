#!/bin/sh
# A remote side for the end-to-end tests: greets, then answers every line it reads.
printf 'Welcome to the test host\r\n'
while :; do
  printf 'prompt> '
  IFS= read -r line || exit 0
  printf 'got: %s\r\n' "$line"
  [ "$line" = "bye" ] && exit 0
done
