#!/bin/sh
# Writes a schedule around the current time, with tasks that must begin now,
# are going on, may be going on and lie in the past, so that activating it
# shows every kind of announcement (for the next 20 minutes).
#
#   examples/today.sh [--now "YYYY-MM-DD HH:MM"] FILE
#
# --now (or the environment variable PLENWICK_NOW) takes another local time as
# the current one. Needs GNU date.
set -eu

usage() {
    echo "usage: $0 [--now \"YYYY-MM-DD HH:MM\"] FILE" >&2
    exit 2
}

now=${PLENWICK_NOW:-}
file=
while [ $# -gt 0 ]; do
    case $1 in
        --now) [ $# -ge 2 ] || usage; now=$2; shift 2 ;;
        --now=*) now=${1#--now=}; shift ;;
        -h|--help) echo "usage: $0 [--now \"YYYY-MM-DD HH:MM\"] FILE"; exit 0 ;;
        -*) echo "$0: unknown option $1" >&2; usage ;;
        *) [ -z "$file" ] || usage; file=$1; shift ;;
    esac
done
[ -n "$file" ] || usage
[ -n "$now" ] || now=$(date '+%Y-%m-%d %H:%M')

# The wall-clock time as if it were UTC: schedule minutes count calendar
# minutes, whatever the clocks do in summer.
case $now in
    [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\ [0-9][0-9]:[0-9][0-9]) ;;
    *) echo "$0: bad date and time \"$now\", expected \"YYYY-MM-DD HH:MM\"" >&2; exit 2 ;;
esac
if ! clock=$(date -u -d "$now" +%s 2>/dev/null) || [ "$(date -u -d "@$clock" '+%Y-%m-%d %H:%M')" != "$now" ]; then
    echo "$0: there is no date and time \"$now\"" >&2
    exit 2
fi

# Schedule minute 0 is 00:00 on 2 January of the beginning year (the first
# line). Tasks lie up to five hours before now, so on 1 and 2 January the
# schedule begins the year before.
year=${now%%-*}
year=${year#"${year%%[!0]*}"}  # no leading zeros: not an octal number
if [ -z "$year" ] || [ "$year" -lt 1000 ]; then
    echo "$0: \"$now\" is too early: the year must be 1000 or later" >&2
    exit 2
fi
minute() { echo $(( ($1 - $(date -u -d "$(printf '%04d' "$2")-01-02 00:00" +%s)) / 60 )); }
w=$(minute "$clock" "$year")
if [ "$w" -lt 1440 ]; then
    year=$((year - 1))
    w=$(minute "$clock" "$year")
fi

# The time of day i minutes from now, "HH:MM".
at() {
    m=$(( ((clock / 60 + $1) % 1440 + 1440) % 1440 ))
    printf '%02d:%02d' $((m / 60)) $((m % 60))
}

soup=20  # one "stir the soup" a minute: one task must begin now at each of them
{
    echo "$year"
    echo "map configuration"
    echo "Basic Element:"
    echo "the year begins(0,0)"
    echo "breakfast(0,0)"
    echo "laundry(0,0)"
    echo "hang out the washing(0,0)"
    echo "mix the dough(0,0)"
    echo "bake the bread(0,0)"
    echo "look at the bread(0,0)"
    echo "take out the bread(0,0)"
    i=0
    while [ $i -lt $soup ]; do
        echo "stir the soup at $(at $i)(0,0)"
        i=$((i + 1))
    done
    echo "serve the soup(0,0)"
    echo "Basic Relation:"
    # Past: five hours ago, nothing after it.
    echo "(the year begins,breakfast)={$((w - 300))}"
    # Going on: began half an hour ago, the washing is hung out in an hour.
    echo "(the year begins,laundry)={$((w - 30))}"
    echo "(laundry,hang out the washing)={90}"
    # May be going on: the bread went in between 100 and 60 minutes ago and
    # comes out between 20 and 80 minutes after that; taking it out must
    # begin within 20 minutes.
    echo "(the year begins,mix the dough)={$((w - 120))}"
    echo "(mix the dough,bake the bread)={60}"
    echo "(the year begins,bake the bread)={$((w - 100))}"
    echo "(bake the bread,look at the bread)={20}"
    echo "(bake the bread,take out the bread)={80}"
    # Must begin now: the soup is stirred every minute from now on.
    echo "(the year begins,stir the soup at $(at 0))={$w}"
    i=1
    while [ $i -lt $soup ]; do
        echo "(stir the soup at $(at $((i - 1))),stir the soup at $(at $i))={1}"
        i=$((i + 1))
    done
    printf '%s' "(stir the soup at $(at $((soup - 1))),serve the soup)={1}"
} > "$file"
