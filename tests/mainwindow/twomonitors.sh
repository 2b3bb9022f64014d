#!/bin/sh
# Runs a test on an X server of its own whose one screen holds two RANDR monitors side by side, each
# 1600x1000 (run under xvfb-run with a 3200x1000 screen and -noreset: a server left without clients resets
# and forgets its monitors).
set -e
xrandr --setmonitor A 1600/423x1000/265+0+0 screen
xrandr --setmonitor B 1600/423x1000/265+1600+0 none
exec "$@"
