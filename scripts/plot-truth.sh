#!/usr/bin/env bash
# Draws a truth file (orvane --headless --station FILE --truth CSV) as a PNG
# with gnuplot: plot-truth.sh VIEW CSV PNG [TITLE]
#   magnitude    phase A's voltage magnitude, true and sent, and FREQ
#   angle        phase A's voltage angle (degrees) and FREQ
#   frequency    FREQ and ROCOF, true and sent
#   error        each report's TVE (%) and FE from the true and sent columns
#   areas        the first phasor's angle at every PMU of the stream
# Columns: 3 time_s, 5 pmu, 7 true_freq, 8 true_rocof, 9 sent_freq,
# 10 sent_rocof, then per phasor true_mag, true_ang, sent_mag, sent_ang.
set -euo pipefail
view=$1
csv=$2
png=$3
title=${4:-$(basename "$csv")}
command -v gnuplot >/dev/null || { echo "plot-truth.sh: gnuplot is needed" >&2; exit 1; }

common="set terminal pngcairo size 900,480 font ',10'
set output '$png'
set datafile separator ','
set key top right box opaque
set grid
set title '$title'
set xlabel 't (s)'
deg = 180 / pi"

case $view in
magnitude)
    gnuplot <<EOF
$common
set ylabel 'phase A voltage (V)'
set offsets 0, 0, graph 0.2, 0
set y2label 'FREQ (Hz)'
set y2tics
set ytics nomirror
plot '$csv' every ::1 using 3:(\$5==1 ? \$11 : 1/0) with lines lw 2 title 'true magnitude', \
     '' every ::1 using 3:(\$5==1 ? \$13 : 1/0) with points pt 7 ps 0.4 title 'sent', \
     '' every ::1 using 3:(\$5==1 ? \$7 : 1/0) axes x1y2 with lines dt 2 title 'true FREQ'
EOF
    ;;
angle)
    gnuplot <<EOF
$common
set ylabel 'phase A voltage angle (degrees)'
set offsets 0, 0, graph 0.2, 0
set y2label 'FREQ (Hz)'
set y2tics
set ytics nomirror
plot '$csv' every ::1 using 3:(\$5==1 ? \$12*deg : 1/0) with lines lw 2 title 'true angle', \
     '' every ::1 using 3:(\$5==1 ? \$14*deg : 1/0) with points pt 7 ps 0.4 title 'sent', \
     '' every ::1 using 3:(\$5==1 ? \$7 : 1/0) axes x1y2 with lines dt 2 title 'true FREQ'
EOF
    ;;
frequency)
    gnuplot <<EOF
$common
set ylabel 'FREQ (Hz)'
set y2label 'ROCOF (Hz/s)'
set offsets 0, 0, graph 0.15, graph 0.05
set y2tics
set ytics nomirror
set y2range [-0.5:1.5]
plot '$csv' every ::1 using 3:(\$5==1 ? \$7 : 1/0) with lines lw 2 title 'true FREQ', \
     '' every ::1 using 3:(\$5==1 ? \$9 : 1/0) with points pt 7 ps 0.3 title 'sent FREQ', \
     '' every ::1 using 3:(\$5==1 ? \$8 : 1/0) axes x1y2 with lines dt 2 lw 2 title 'true ROCOF'
EOF
    ;;
error)
    gnuplot <<EOF
$common
set ylabel 'TVE (%)'
set y2label 'FE (Hz)'
set y2tics
set ytics nomirror
set yrange [0:1.5]
set y2range [0:0.01]
tve(tm, ta, sm, sa) = 100 * sqrt((sm*cos(sa) - tm*cos(ta))**2 + (sm*sin(sa) - tm*sin(ta))**2) / tm
plot '$csv' every ::1 using 3:(\$5==1 ? tve(\$11,\$12,\$13,\$14) : 1/0) with points pt 7 ps 0.4 title 'TVE of VA', \
     '' every ::1 using 3:(\$5==1 ? tve(\$27,\$28,\$29,\$30) : 1/0) with points pt 6 ps 0.4 title 'TVE of IA', \
     '' every ::1 using 3:(\$5==1 ? abs(\$9-\$7) : 1/0) axes x1y2 with lines dt 2 title 'FE'
EOF
    ;;
areas)
    gnuplot <<EOF
$common
set ylabel 'positive-sequence voltage angle (degrees)'
set offsets 0, 0, graph 0.3, 0
plot for [k=1:4] '$csv' every ::1 using 3:(\$5==k ? \$12*deg : 1/0) with points pt 7 ps 0.4 title sprintf('PMU %d', k)
EOF
    ;;
*)
    echo "plot-truth.sh: unknown view $view" >&2
    exit 2
    ;;
esac
