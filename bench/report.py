#!/usr/bin/env python3
"""Tabulates the "result KEY UNIT VALUE..." lines of the benchmark programs.

Each figure is shown as the median and the minimum of its rounds; a ratio is
median over median and minimum over minimum. Goals are printed beside the
figures they apply to; meeting them is reported, never enforced.

  report.py RESULTS_FILE
"""
import statistics
import sys


def load(path):
    results = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 4 and parts[0] == "result":
                results[parts[1]] = [float(v) for v in parts[3:]]
    return results


def main():
    r = load(sys.argv[1])
    rows = []

    def med(key):
        return statistics.median(r[key])

    def low(key):
        return min(r[key])

    def high(key):
        return max(r[key])

    def figure(label, key, unit):
        if key in r:
            rows.append((label, f"{med(key):,.1f}", f"{low(key):,.1f}", unit, "", ""))

    def ratio(label, a, b, goal=None, invert=False):
        """a / b, or b / a with invert; goal is (text, test on the median)."""
        if a not in r or b not in r:
            return None
        if invert:
            m, n = med(b) / med(a), low(b) / low(a)
        else:
            m, n = med(a) / med(b), low(a) / low(b)
        verdict = ""
        if goal:
            verdict = goal[0] + (" met" if goal[1](m) else " MISSED")
        rows.append((label, f"{m:.2f}x", f"{n:.2f}x", "ratio", verdict, ""))
        return m

    def section(title):
        rows.append((title, "", "", "", "", "-"))

    main_line = []
    def meta(key):
        calls, rounds = (int(v) for v in r.get(key, [0, 0])[:2])
        return f"{calls:,} calls per mode in {rounds} interleaved rounds"

    section(f"Natively, per call ({meta('meta.native')})")
    figure("GetSysDescr", "native.GetSysDescr", "us")
    figure("GetMemSize", "native.GetMemSize", "us")
    figure("floor: bare UDP client, socket per request", "native.floor", "us")
    figure("bare UDP client, one socket reused", "native.floor_reused_socket", "us")
    figure("net-snmp synchronous GET, session per call", "native.netsnmp_session_per_call", "us")
    figure("net-snmp synchronous GET, one session", "native.netsnmp_reused_session", "us")
    m = ratio("GetSysDescr / floor", "native.GetSysDescr", "native.floor", ("<= 1.2x", lambda v: v <= 1.2))
    if m is not None:
        main_line.append(f"GetSysDescr/floor {m:.2f}x")
    ratio("GetMemSize / floor", "native.GetMemSize", "native.floor", ("<= 1.2x", lambda v: v <= 1.2))
    m = ratio("GetSysDescr / net-snmp session per call", "native.GetSysDescr",
              "native.netsnmp_session_per_call", ("<= 0.7x", lambda v: v <= 0.7))
    if m is not None:
        main_line.append(f"GetSysDescr/net-snmp {m:.2f}x")
    ratio("GetSysDescr / net-snmp one session", "native.GetSysDescr", "native.netsnmp_reused_session")
    figure("GetTrayInfo, 8 rows (25 requests)", "native.GetTrayInfo_8_rows", "us")
    figure("25 floors", "native.floor_x25", "us")
    m = ratio("GetTrayInfo / 25 floors", "native.GetTrayInfo_8_rows", "native.floor_x25",
              ("<= 1.2x", lambda v: v <= 1.2))
    if m is not None:
        main_line.append(f"GetTrayInfo/25 floors {m:.2f}x")

    section("Throughput, GetSysDescr against the floor at the same thread count")
    threads = sorted(int(k.rsplit(".", 1)[1]) for k in r if k.startswith("throughput.library."))
    worst = None
    for t in threads:
        figure(f"{t} thread(s): GetSysDescr", f"throughput.library.{t}", "calls/s")
        figure(f"{t} thread(s): floor", f"throughput.floor.{t}", "calls/s")
        m = ratio(f"{t} thread(s): GetSysDescr / floor", f"throughput.library.{t}",
                  f"throughput.floor.{t}", (">= 0.9x", lambda v: v >= 0.9))
        worst = m if worst is None else min(worst, m)
    if worst is not None:
        main_line.append(f"throughput worst {worst:.2f}x")

    section("Codec, per request built or answer checked")
    figure("BuildSnmpRequest", "codec.build.library", "ns")
    figure("net-snmp PDU create + snmp_build", "codec.build.netsnmp", "ns")
    m = ratio("net-snmp / ours, build", "codec.build.library", "codec.build.netsnmp", invert=True)
    if m is not None:
        main_line.append(f"codec build {m:.0f}x faster")
    figure("ParseSnmpResponse", "codec.parse.library", "ns")
    figure("net-snmp snmp_parse", "codec.parse.netsnmp", "ns")
    m = ratio("net-snmp / ours, parse", "codec.parse.library", "codec.parse.netsnmp", invert=True)
    if m is not None:
        main_line.append(f"parse {m:.0f}x faster")

    section(f"Under Wine, per call ({meta('meta.wine')})")
    figure("GetSysDescr from ZEPHRAN.dll", "wine.GetSysDescr", "us")
    figure("floor: bare Winsock client, socket per request", "wine.floor", "us")
    figure("floor + message-only window + timer per request", "wine.floor_window_timer", "us")
    m = ratio("GetSysDescr / floor (reported; about 5.3x expected)", "wine.GetSysDescr", "wine.floor")
    if m is not None:
        main_line.append(f"Wine GetSysDescr/floor {m:.2f}x")
    if all(k in r for k in ("wine.GetSysDescr", "wine.floor", "wine.floor_window_timer")):
        share = (med("wine.floor_window_timer") - med("wine.floor")) / med("wine.GetSysDescr")
        rows.append(("share of a call spent on window and timer", f"{100 * share:.0f}%", "", "", "", ""))
        main_line.append(f"window+timer {100 * share:.0f}% of a Wine call")

    section("A silent device: cost beyond the 3000 ms time-out")
    figure("natively", "silent.library", "ms")
    figure("under Wine", "wine.silent", "ms")

    def bounded(label, key, unit, limit, judged=True):
        """A figure with an upper goal, judged on its median (or only shown
        beside it, for a run too small for the goal to apply)."""
        if key in r:
            verdict = f"<= {limit:g}" + (
                (" met" if med(key) <= limit else " MISSED") if judged else " (for a /16 or more)")
            rows.append((label, f"{med(key):,.1f}", f"{low(key):,.1f}", unit, verdict, ""))
            return med(key)
        return None

    # Silent blocks: of loopback, named by their prefix length (each send
    # draws a port unreachable, for both programs alike), or "routedN", a /N
    # routed out of a veth where nothing answers or reports.
    def block_order(name):
        return (name.startswith("routed"), -int(name.lstrip("routed")))

    names = sorted((k.rsplit(".", 1)[1] for k in r if k.startswith("sweepcost.targets.")),
                   key=block_order)
    for p in names:
        targets = int(med(f"sweepcost.targets.{p}"))
        if p.startswith("routed"):
            what = f"routed /{p[len('routed'):]} out of a veth, no reports"
        else:
            what = f"/{p} of loopback, a port unreachable each"
        section(f"A sweep's cost per silent target, {what} ({targets:,} targets)")
        figure("CPU of the sweeping process (SweepSysDescr)", f"sweepcost.library_cpu.{p}", "us")
        figure("onesixtyone -w 0, same block", f"sweepcost.onesixtyone_cpu.{p}", "us")
        m = ratio("sweep CPU / onesixtyone", f"sweepcost.library_cpu.{p}",
                  f"sweepcost.onesixtyone_cpu.{p}", ("<= 1.2x", lambda v: v <= 1.2))
        label = f"routed /{p[len('routed'):]}" if p.startswith("routed") else f"/{p}"
        if m is not None:
            main_line.append(f"{label} sweep CPU/onesixtyone {m:.2f}x")
        figure("CPU of zephran report, whole run", f"sweepcost.tool_cpu.{p}", "us")
        lib = bounded("library's own memory at its most", f"sweepcost.library_memory.{p}",
                      "octets", 64)
        if f"sweepcost.tool_peak.{p}" in r and "sweepcost.tool_base" in r:
            base = med("sweepcost.tool_base")
            r[f"sweepcost.tool_extra.{p}"] = [v - base / targets
                                              for v in r[f"sweepcost.tool_peak.{p}"]]
            figure("zephran report: peak resident memory", f"sweepcost.tool_peak.{p}",
                   "octets")
            rows.append(("  of which a two-target run's", f"{base / targets:,.1f}", "",
                         "octets", "", ""))
            # A small block's figure is mostly pages and fixed buffers.
            tool = bounded("zephran report: beyond a two-target run", f"sweepcost.tool_extra.{p}",
                           "octets", 128, judged=int(p.lstrip("routed")) <= 16)
            main_line.append(f"{label} memory: library {lib:.0f} B, tool {tool:.0f} B per target")

    section("The responder")
    if "responder.capacity" in r:
        demand = max([high(k) for k in r if k.startswith("throughput.")] or [0])
        figure("answers/s with many requests in flight", "responder.capacity", "answers/s")
        rows.append(("highest rate any mode asked of it", f"{demand:,.0f}", "", "calls/s", "", ""))
        if demand:
            rows.append(("headroom", f"{med('responder.capacity') / demand:.1f}x", "", "", "", ""))
    if "responder.busiest_thread_share" in r:
        rows.append(("busiest responder thread during throughput",
                     f"{100 * high('responder.busiest_thread_share'):.0f}%", "", "of a core", "", ""))

    width = max(len(row[0]) for row in rows) + 2
    print(f"{'':{width}}{'median':>14}{'min':>14}  {'unit':<10} goal")
    for label, a, b, unit, goal, kind in rows:
        if kind == "-":
            print(f"\n{label}")
            continue
        print(f"  {label:{width - 2}}{a:>14}{b:>14}  {unit:<10} {goal}")
    print()
    print("main ratios (medians): " + "; ".join(main_line))


if __name__ == "__main__":
    main()
