#!/bin/sh
# Runs a test on an X server of its own whose one screen holds two RANDR monitors side by side: A, 1600x1000 at
# the origin, and B at 1600,0, 1600x1000 unless KTR_SECOND_MONITOR gives it another size (xrandr's
# "w/mmwxh/mmh+x+y"). Run under xvfb-run with a screen that holds both and -noreset: a server left without
# clients resets and forgets its monitors.
set -e
xrandr --setmonitor A 1600/423x1000/265+0+0 screen
xrandr --setmonitor B "${KTR_SECOND_MONITOR:-1600/423x1000/265+1600+0}" none
exec "$@"
