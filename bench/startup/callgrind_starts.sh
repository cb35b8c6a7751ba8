#!/bin/bash
# Instruction counts of starts, old and new build alternated, under one
# virtual X screen: no file, a 2000x1500 8-bit PNG and a 2000x1500 JPEG (the
# same pictures bench_startup makes). Each start runs under callgrind with
# one file per thread; after WAIT seconds (the window is shown and idle by
# then) the counts are dumped and the program is killed. Prints the main
# thread's total and every thread's.
#
#   bench/startup/callgrind_starts.sh OLD_PROGRAM NEW_PROGRAM [ROUNDS]
#
# The pictures are written with the new build's own Qt by a small program
# compiled here, so nothing outside the system is needed but valgrind, Xvfb
# and a compiler.
set -eu
old=$1 new=$2 rounds=${3:-1}
wait_s=${WAIT:-30}
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT

cat > "$work/pictures.cpp" <<'CPP'
#include <QImage>
int main(int, char **argv)
{
    const QRgb a = qRgb(0x12, 0x9a, 0x3c), b = qRgb(0xd8, 0x2f, 0x77);
    QImage p(2000, 1500, QImage::Format_Indexed8);
    p.setColorTable({a, b, qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            p.setPixel(x, y, ((x / 50) + (y / 50)) % 2);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    return p.save(dir + "/large8.png", "PNG") &&
                   p.convertToFormat(QImage::Format_RGB32).save(dir + "/large.jpg", "JPEG", 95)
               ? 0
               : 1;
}
CPP
g++ -fPIC "$work/pictures.cpp" -o "$work/pictures" $(pkg-config --cflags --libs Qt5Gui)
"$work/pictures" "$work"

# -noreset: the server does not reset when a start's program leaves, which
# would refuse the next start connecting meanwhile.
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(tr -d '\n' < "$work/display")" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

one() { # tag program [file]
    local tag=$1 program=$2 file=${3:-}
    local home="$work/home.$tag"
    rm -rf "$home" && mkdir -p "$home"
    printf '#DEF_SIZE_MAIN=1000 600\n#OPEN_WITH_BROWSE=0\n' > "$home/.selvik"
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
        valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$work/$tag.%p" \
        "$program" ${file:+"$file"} >/dev/null 2>"$work/$tag.log" &
    local pid=$!
    sleep "$wait_s"
    callgrind_control -d "$pid" >/dev/null 2>&1
    sleep 3
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    local main threads
    main=$(grep -h '^summary' "$work/$tag.$pid.1-01" | cut -d' ' -f2)
    threads=$(for f in "$work/$tag.$pid".1-*; do grep -h '^summary' "$f" | cut -d' ' -f2; done | paste -sd' ')
    echo "$tag main=$main threads=[$threads]"
    rm -f "$work/$tag".*
}

for round in $(seq "$rounds"); do
    for start in no_file png jpeg; do
        case $start in
        no_file) file= ;;
        png) file=$work/large8.png ;;
        jpeg) file=$work/large.jpg ;;
        esac
        one "$start.old.$round" "$old" "$file"
        one "$start.new.$round" "$new" "$file"
    done
done
