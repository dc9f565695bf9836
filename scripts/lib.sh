# shellcheck shell=bash
# What the scripts share: Debian packages, root, the deb-src source, a virtual display and the
# windows on it. Sourced by bash scripts (`source "$(dirname "$0")/lib.sh"`); defines functions
# only, runs nothing.

# Runs a command as root: through sudo unless the script already runs as root.
as_root() {
    if [[ $(id -u) -eq 0 ]]; then
        "$@"
    else
        sudo "$@"
    fi
}

# Installs those of the given Debian packages that are missing, so that a prepared machine
# spends seconds here.
install_missing() {
    local p status missing=()
    for p in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
        [[ "$status" == "install ok installed" ]] || missing+=("$p")
    done
    [[ ${#missing[@]} -gt 0 ]] || return 0
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Makes `apt-get source` work: source packages come from the same archive as the binary ones,
# so the main archive's entry is repeated as deb-src in a file of its own. Nothing is done
# where a deb-src entry already exists.
add_deb_src() {
    [[ -n "$(apt-cache showsrc expat 2>/dev/null)" ]] && return 0
    local list=/etc/apt/sources.list.d/routesales-deb-src.sources
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        # The first stanza (the main archive) again, as deb-src.
        awk 'BEGIN { RS = ""; ORS = "\n" } NR == 1 { sub(/Types: deb/, "Types: deb-src"); print }' \
            /etc/apt/sources.list.d/debian.sources | as_root tee "$list" >/dev/null
    else
        list=/etc/apt/sources.list.d/routesales-deb-src.list
        awk '$1 == "deb" { $1 = "deb-src"; print; exit }' /etc/apt/sources.list |
            as_root tee "$list" >/dev/null
    fi
    echo "Added $list"
    as_root apt-get update -qq
}

# Fails with the names of the commands that are not installed.
need_commands() {
    local tool missing=()
    for tool in "$@"; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    echo "missing ${missing[*]}: scripts/deps --screenshots installs it" >&2
    return 1
}

# A virtual X display of a hand-held's size for this script: DISPLAY points at it until
# stop_display. Xvfb picks a free display number itself.
start_display() {
    local fifo number
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
    RS_XVFB=$!
    number=$(timeout 30 head -n 1 "$fifo") || true
    rm -f "$fifo"
    [[ -n "$number" ]] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=:$number
}

stop_display() {
    [[ -n "${RS_XVFB:-}" ]] || return 0
    kill "$RS_XVFB" 2>/dev/null || true
    wait "$RS_XVFB" 2>/dev/null || true
    RS_XVFB=
}

# Waits for the visible window of exactly this title and prints its id. A program that stops
# answering must not hold the script for ever: three minutes at most.
wait_window() {
    local id
    id=$(timeout 180 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [[ -n "$id" ]] || { echo "no window \"$1\"" >&2; return 1; }
    echo "$id"
}

# Waits, a minute at most, until no visible window has this title.
wait_window_gone() {
    local _
    for _ in $(seq 300); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.2
    done
    echo "the window \"$1\" stays open" >&2
    return 1
}

# Waits for the window, gives it the keyboard and prints its id.
focus_window() {
    local id
    id=$(wait_window "$1") || return 1
    xdotool windowactivate --sync "$id" >/dev/null 2>&1 || xdotool windowfocus --sync "$id"
    echo "$id"
}

# Types text into the focused window, then presses the given keys.
type_keys() {
    local text=$1
    shift
    [[ -z "$text" ]] || xdotool type --delay 50 "$text"
    [[ $# -eq 0 ]] || xdotool key --delay 80 "$@"
}

# -- routesales on the display, driven from the keyboard as a salesman without a stylus would
# drive it: Tab moves along the buttons, Space presses one, Escape closes a window. Each step
# waits for the window it opens.

# Saves a window as a PNG; a window is drawn a moment after it is shown.
shoot_window() {
    sleep 1
    import -window "$1" "$2"
}

# Operator 1 with password 1111; with a file name, the login window is saved with them typed in.
log_in() {
    local login
    login=$(focus_window 'Потребител')
    type_keys 1 Return
    type_keys 1111
    [[ -z "${1:-}" ]] || shoot_window "$login" "$1"
    type_keys '' Return
    wait_window_gone 'Потребител'
}

# The main window's buttons in their Tab order. The focus starts on the first; a window opened
# from a button gives the focus back to it when it closes.
main_buttons=(Оператор Продажба Плащане Справки Номенклатури Опис Изход)
main_focus=0
press_main() {
    local i
    for i in "${!main_buttons[@]}"; do
        [[ ${main_buttons[$i]} == "$1" ]] && break
    done
    [[ ${main_buttons[$i]} == "$1" ]] || { echo "no button \"$1\" in the main window" >&2; return 1; }
    focus_window 'Разносна търговия' >/dev/null
    while [[ $main_focus -ne $i ]]; do
        xdotool key Tab
        main_focus=$(((main_focus + 1) % ${#main_buttons[@]}))
    done
    xdotool key space
}

# "Продажба" to demo customer 2 by his card (then Tab to "ОК"), five and two of two articles by
# barcode, "Потвърди" (four Tabs from the barcode: the quantity, two buttons, then it), and in
# "Вид плащане" the sum typed into the paid field, which has the focus (empty: all of it), and
# "Потвърди" two Tabs back, past "Откажи". With a file name, the sale window is saved before
# it is confirmed.
sell() {
    local paid=$1 shot=${2:-} sale item
    press_main Продажба
    focus_window 'Клиент' >/dev/null
    type_keys 2000000000022 Return Tab space
    sale=$(focus_window 'Стокова разписка')
    for item in 3800089000017:5 3800047000059:2; do
        type_keys "${item%%:*}" Return
        type_keys "${item##*:}" Return
    done
    [[ -z "$shot" ]] || shoot_window "$sale" "$shot"
    type_keys '' Tab Tab Tab Tab space
    focus_window 'Вид плащане' >/dev/null
    type_keys "$paid" shift+Tab shift+Tab space
    wait_window_gone 'Стокова разписка'
}

# The demo data directory DIR with SALES sales of one line each (written through CSV imports)
# and the next invoice number after them, made by the data tool TOOL.
office_sales_data() {
    local tool=$1 dir=$2 sales=$3
    "$tool" init --demo "$dir" >/dev/null
    awk -v n="$sales" 'BEGIN {
        print "id,sale_date,customer_id,invoice_no,sale_total,paid_sum,invoice_type,payment_type,payment_method"
        for (i = 1; i <= n; i++)
            printf "%d,%02d.%02d.2026 10:00:00,1,%d,1.6,1.6,1,2,1\n", i, i % 28 + 1, i % 12 + 1, i
    }' | "$tool" import --force - "$dir/sales.xml"
    awk -v n="$sales" 'BEGIN {
        print "id,sale_id,article_id,given_qnt,sale_price"
        for (i = 1; i <= n; i++) printf "%d,%d,1,1,1.60\n", i, i
    }' | "$tool" import --force - "$dir/sale_items.xml"
    # Exported whole before the import starts: the two would otherwise race for the data
    # directory's lock.
    local company
    company=$("$tool" export "$dir/company_data.xml" | sed "2s/,1001,/,$((sales + 1)),/")
    printf '%s\n' "$company" | "$tool" import --force - "$dir/company_data.xml"
    "$tool" check "$dir" >&2
}

# The sales of the salesman (the first one when none is given) that the office database DB
# holds, as the data tool TOOL reports them: 0 when it holds none (or has no tables yet).
office_sales_held() {
    local tool=$1 db=$2 salesman=${3:-}
    "$tool" report sales --by salesman --csv --db "$db" 2>/dev/null |
        awk -F, -v s="$salesman" 'NR > 1 && (s == "" || $1 == s) { print $2; exit }' |
        grep . || echo 0
}
