#!/bin/sh
# Removes the working directories of test servers once the test program that
# started them is gone, however it ended. Reads "pid directory" lines until
# every writer has closed; the servers themselves die with the program (a
# parent-death signal), so each directory left waits only for its server.

alive() {  # neither gone nor a zombie
  state=$(sed -n 's/.*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ]
}

while read -r pid dir; do set -- "$@" "$pid" "$dir"; done
while [ $# -ge 2 ]; do
  if [ -e "$2" ]; then
    tries=0
    while [ $tries -lt 50 ] && alive "$1"; do
      sleep 0.1
      tries=$((tries + 1))
    done
    rm -rf -- "$2"
  fi
  shift 2
done
