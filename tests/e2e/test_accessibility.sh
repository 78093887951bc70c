# The program as a screen reader reads it on the accessibility (AT-SPI) bus, through pyatspi:
# each line taken in is one notification event carrying its text, and nothing more of it when it
# expires; the log is a list of its lines, newest first, each named by its text and described
# good or bad; the windows have names a person understands; every control of the dialog that
# takes the focus is named. Runs in a desktop with the accessibility bus (TOVRELIN_DESKTOP_A11Y=1).
source "$(dirname "$0")/lib.sh" "$@"

PROBE="$(dirname "$0")/a11y_probe.py"
# pyatspi comes with the system's Python, which may not be the first python3 on the path.
PROBE_PYTHON=
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import pyatspi' 2>/dev/null; then
        PROBE_PYTHON=$candidate
        break
    fi
done
[ -n "$PROBE_PYTHON" ] || skip "pyatspi is not installed (scripts/deps.sh --test)"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || skip "no session bus (run with TOVRELIN_DESKTOP_A11Y=1)"

# A screen reader turns the toolkits' accessibility on by saying it runs, as Orca does.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:ScreenReaderEnabled \
    variant:boolean:true >/dev/null || fail "the accessibility bus refused the screen reader"

events="$TOVRELIN_DESKTOP_WORK/events.jsonl"
timeout 200 "$PROBE_PYTHON" "$PROBE" watch Tovrelin "$events" --seconds 180 \
    >"$TOVRELIN_DESKTOP_WORK/probe.log" 2>&1 &
track $!
wait_until grep -qx ready "$events" || fail "the probe did not start: $(cat "$TOVRELIN_DESKTOP_WORK/probe.log")"

# Lines expire every 1.5 s, so the test sees them go. The program reads which events are
# listened to when it starts, after the probe's listeners are in place.
write_settings 800 0 10 10 1500
start_program
wait_window Tovrelin >/dev/null
wait_window Form3 >/dev/null
wait_listening

lines=("disk full" "the host gave no answer" "Привет, мир")
for line in "${lines[@]}"; do send "$line"; done

# The notifications of the lines: the showing events of objects of the notification role.
notes() {
    python3 - "$events" <<'EOF'
import json, sys
for raw in open(sys.argv[1]):
    if raw.strip() == "ready":
        continue
    e = json.loads(raw)
    if e.get("role") == "notification" and e["type"].startswith("object:state-changed:showing"):
        print(json.dumps([e["name"], e["description"], e.get("labels"), e["detail1"]],
                         ensure_ascii=False))
EOF
}
note_count() { [ "$(notes | wc -l)" -ge "$1" ]; }
wait_until note_count 3 || fail "not every line was announced: $(notes)"

# The lines expire, and the ticker hides: nothing more is announced of them.
WAIT_SECONDS=20 wait_until window_hidden Tovrelin || fail "the lines did not expire"
expected=$(printf '["%s", "%s", ["%s"], 1]\n' "disk full" good "disk full" \
    "the host gave no answer" bad "the host gave no answer" "Привет, мир" good "Привет, мир")
[ "$(notes)" = "$expected" ] ||
    fail "the announcements are not one a line, with its text and status: $(notes)"
pass "each line is announced once, as a notification with its text; the events seen:
$(grep -v '^ready$' "$events" | python3 -c '
import collections, json, sys
seen = collections.Counter((e["type"], e.get("role")) for e in map(json.loads, sys.stdin))
for (kind, role), n in sorted(seen.items()):
    print(f"  {n} x {kind} from a {role}")')"

# The log: a list of its lines, newest first, each named by its text and described by its status.
"$PROBE_PYTHON" "$PROBE" tree "$PROGRAM_PID" >"$TOVRELIN_DESKTOP_WORK/tree.json" ||
    fail "the probe could not read the tree"
python3 - "$TOVRELIN_DESKTOP_WORK/tree.json" <<'EOF' || fail "the accessible tree is not right"
import json, sys
tree = json.load(open(sys.argv[1]))
windows = {w["name"]: w for w in tree["children"]}
for name in ("Tovrelin", "Tovrelin log"):
    assert name in windows, f"no window named {name!r}: {sorted(windows)}"

def lists(node):
    if node["role"] == "list":
        yield node
    for child in node.get("children", []):
        yield from lists(child)

log = next(lists(windows["Tovrelin log"]))
rows = [(item["role"], item["name"], item["description"]) for item in log["children"]]
assert log["child_count"] == 4, f"the log has {log['child_count']} items"
assert rows == [
    ("list item", "Привет, мир", "good"),
    ("list item", "the host gave no answer", "bad"),
    ("list item", "disk full", "good"),
    ("list item", "Program started", "good"),
], rows
EOF
pass "the log is a list of its lines, newest first, named by their text"

# From the keyboard: a click on the log's newest row gives it the focus, Down moves to the next
# row, and a screen reader is told which row has the focus, by its text.
log=$(wait_window Form3)
read -r lx ly _ _ < <(geometry "$log")
xdotool mousemove --sync $((lx + 20)) $((ly + 10)) click 1
focused() { # the name of a list item that took the focus
    grep -v '^ready$' "$events" | python3 -c '
import json, sys
want = sys.argv[1]
for e in map(json.loads, sys.stdin):
    if e["type"].startswith("object:state-changed:focused") and e.get("role") == "list item" \
            and e["detail1"] == 1 and e["name"] == want:
        sys.exit(0)
sys.exit(1)' "$1"
}
wait_until focused "Привет, мир" || fail "a click on the log's first row did not focus it"
xdotool key Down
wait_until focused "the host gave no answer" || fail "Down did not move the focus to the next row"
pass "the log's rows take the focus from the keyboard, and a screen reader reads them"

# The dialog, opened from the log's menu: every control that takes the focus is named.
xdotool mousemove --sync 500 550 click 3
wait_until menu_shown || fail "the log's menu did not open"
xdotool key Down Down Return
wait_window Form2 >/dev/null
"$PROBE_PYTHON" "$PROBE" tree "$PROGRAM_PID" >"$TOVRELIN_DESKTOP_WORK/tree.json" ||
    fail "the probe could not read the tree"
python3 - "$TOVRELIN_DESKTOP_WORK/tree.json" <<'EOF' || fail "the dialog's controls are not named"
import json, sys
tree = json.load(open(sys.argv[1]))
names = [w["name"] for w in tree["children"]]
assert "Tovrelin settings" in names, names
dialog = next(w for w in tree["children"] if w["name"] == "Tovrelin settings")

def focusable(node):
    if "focusable" in node["states"]:
        yield node
    for child in node.get("children", []):
        yield from focusable(child)

controls = [(c["role"], c["name"]) for c in focusable(dialog)]
assert len(controls) == 10, controls
unnamed = [c for c in controls if not c[1]]
assert not unnamed, f"unnamed: {unnamed}"
assert ("text", "IP Address:") in controls, controls
print("\n".join(f"  {role}: {name}" for role, name in controls))
EOF
pass "every control of the dialog that takes the focus is named"
