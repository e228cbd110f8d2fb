#!/bin/sh
# Runs a command on the current X display with openbox as its window manager, whose process id the command
# finds in FULLSCREEN_TEST_WM_PID: full screen and window frames are the window manager's business.
openbox >/dev/null 2>&1 &
FULLSCREEN_TEST_WM_PID=$!
export FULLSCREEN_TEST_WM_PID
# Until it has taken over the screen.
for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
"$@"
status=$?
kill $FULLSCREEN_TEST_WM_PID 2>/dev/null
exit $status
