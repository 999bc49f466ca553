#!/usr/bin/env python3
"""Writes the fleet summary of a korvex-firmware.yml run: RESULTS/fleet-summary.json and a short
table in RESULTS/fleet-summary.txt, from what every host did (a JSON list on stdin, one object per
host: host, failure, outputs, firmwareFile, firmwareVersion, as the playbook collects them).

Usage: fleet-summary.py RESULTS < hosts.json
"""
import json
import os
import sys
import tempfile

# Outcomes of a printer that was sent nothing: anything else counts as a change to it.
UNTOUCHED = ("already current", "not-sent")


def printer_entry(printer):
    return {
        "path": printer.get("path", ""),
        "usbSerial": printer.get("usbSerial", ""),
        "before": printer.get("firmwareBefore", ""),
        "after": printer.get("firmwareAfter", ""),
        "outcome": printer.get("outcome", ""),
        "sentBytes": printer.get("sentBytes", 0),
        "exitStatus": printer.get("exitStatus"),
        "reason": printer.get("reason", ""),
        "changed": printer.get("sentBytes", 0) > 0 or printer.get("outcome") not in UNTOUCHED,
    }


def host_entry(done):
    upgrade = done.get("outputs", {}).get("upgrade", {})
    document = upgrade.get("stdout")
    printers = document.get("printers", []) if isinstance(document, dict) else []
    if done.get("failure"):
        status = "failed"
    elif not upgrade:
        status = "not reached"  # unreachable, or lost before its upgrade ended
    else:
        status = "changed" if upgrade.get("changed") else "ok"
    return {
        "host": done["host"],
        "status": status,
        "message": done.get("failure") or "",
        "firmwareFile": done.get("firmwareFile", ""),
        "firmwareVersion": done.get("firmwareVersion", ""),
        "exitStatus": upgrade.get("rc"),
        "printers": [printer_entry(p) for p in printers],
    }


def totals_of(hosts):
    printers = [p for h in hosts for p in h["printers"]]
    return {
        "hosts": len(hosts),
        "hostsFailed": sum(h["status"] not in ("ok", "changed") for h in hosts),
        "printers": len(printers),
        "changed": sum(p["changed"] for p in printers),
        "alreadyCurrent": sum(p["outcome"] == "already current" for p in printers),
        "failed": sum(p["exitStatus"] != 0 for p in printers),
    }


def counted(number, thing):
    return f"{number} {thing}" + ("" if number == 1 else "s")


def table_of(hosts, totals):
    rows = [("HOST", "PRINTER", "SERIAL", "BEFORE", "AFTER", "OUTCOME")]
    for h in hosts:
        rows += [(h["host"], p["path"], p["usbSerial"], p["before"] or "-", p["after"] or "-",
                  p["outcome"]) for p in h["printers"]]
        if not h["printers"]:
            rows.append((h["host"], "-", "-", "-", "-", h["status"]))
    widths = [max(len(str(row[i])) for row in rows) for i in range(len(rows[0]) - 1)]
    lines = ["  ".join(str(cell).ljust(w) for cell, w in zip(row, widths)) + "  " + str(row[-1])
             for row in rows]
    lines += [f"{h['host']} failed: {' '.join(h['message'].split())}" for h in hosts if h["message"]]
    lines.append(f"{counted(totals['printers'], 'printer')}: {totals['changed']} changed, "
                 f"{totals['alreadyCurrent']} already current, {totals['failed']} failed; "
                 f"{counted(totals['hosts'], 'host')}, {totals['hostsFailed']} failed")
    return "\n".join(lines) + "\n"


def write(folder, name, text):
    """The whole file or none of it: a temporary file beside it, renamed over it."""
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=f".{name}.")
    try:
        with os.fdopen(handle, "w") as file:
            file.write(text)
        os.chmod(temporary, 0o644)
        os.replace(temporary, os.path.join(folder, name))
    except BaseException:
        os.unlink(temporary)
        raise


def main():
    folder = sys.argv[1]
    hosts = [host_entry(done) for done in json.load(sys.stdin)]
    totals = totals_of(hosts)
    os.makedirs(folder, exist_ok=True)
    write(folder, "fleet-summary.json",
          json.dumps({"hosts": hosts, "totals": totals}, indent=4) + "\n")
    write(folder, "fleet-summary.txt", table_of(hosts, totals))


if __name__ == "__main__":
    main()
