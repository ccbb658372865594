"""The metrics file against the real thing: Debian's Prometheus and node_exporter.

Three monitors in three folders stand for three machines, each with a
node_exporter of its own whose textfile folder holds that monitor's metrics
file, and one Prometheus scrapes all three every second with the rules and
alerts that ship in docs/prometheus. Every server listens on a free local
port, keeps its data in the scratch folder and is stopped at the end. Under
Wine the Windows build writes the same file with a Windows path in its label.

The rules, the alerts and every query of the dashboard are also run by
promtool on a simulated fleet, and the README's recipe for Debian's own
prometheus.yml is checked on the file that Debian's package installs."""

import json
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

import yaml

import harness

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
RULES = os.path.join(ROOT, "docs", "prometheus")
RULE_FILES = [os.path.join(RULES, name) for name in ("riravuvavu.rules.yml", "riravuvavu.alerts.yml")]
DASHBOARD = os.path.join(RULES, "dashboards", "riravuvavu.json")
# A metric that the monitor writes, in a query.
METRIC_NAME = re.compile(r"\briravuvavu_[a-z_]+")
METRIC = re.compile(r'^(\w+)\{folder="((?:[^"\\]|\\.)*)"\} (\S+)$')


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def promtool(*arguments, stdin=None):
    return subprocess.run(
        ["promtool", *arguments], input=stdin, capture_output=True, text=True, timeout=120
    )


def metrics_of(path):
    """The metrics file's samples: {name: (folder label as written, value)}."""
    with open(path, encoding="utf-8") as f:
        samples = {}
        for line in f.read().splitlines():
            if line.startswith("#"):
                continue
            match = METRIC.match(line)
            assert match, f"unexpected line {line!r}"
            samples[match[1]] = (match[2], float(match[3]))
        return samples


class Server:
    """A server process of the test, its output in a file; stopped with SIGTERM."""

    def __init__(self, folder, name, command):
        self.log_path = os.path.join(folder, f"{name}.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                command, stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True
            )

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")[-4000:]

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


class Benchmark:
    """Appends a finished job to results.dat every 0.2 s until stopped."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "results.dat")
        self.stopped = threading.Event()
        self.job = 0
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped.wait(0.2):
            self.job += 1
            mpts = 0.25 + (self.job % 7) * 0.125
            with open(self.path, "ab") as f:
                f.write(f"#job={self.job};n=1;\n{mpts} ({mpts} Mpts) job {self.job}\n".encode())

    def stop(self):
        self.stopped.set()
        self.thread.join()


def dashboard():
    with open(DASHBOARD, encoding="utf-8") as f:
        return json.load(f)


def dashboard_queries():
    """[(panel title, refId, expression)] of every panel's targets."""
    return [
        (panel["title"], target["refId"], target["expr"])
        for panel in dashboard()["panels"]
        for target in panel["targets"]
    ]


def metric_names_used():
    """The monitor's metric names that the rules, the alerts and the dashboard use."""
    texts = [query for _, _, query in dashboard_queries()]
    texts += [v["definition"] for v in dashboard()["templating"]["list"] if "definition" in v]
    for path in RULE_FILES:
        with open(path, encoding="utf-8") as f:
            texts += [rule["expr"] for group in yaml.safe_load(f)["groups"] for rule in group["rules"]]
    return {name for text in texts for name in METRIC_NAME.findall(text)}


class PrometheusRulesTest(unittest.TestCase):
    def setUp(self):
        if harness.EMULATOR:
            self.skipTest("the rules are checked once, in the native build")

    def test_rules_alerts_and_configuration_check(self):
        for arguments in (
            ["check", "rules", *RULE_FILES],
            ["check", "config", os.path.join(RULES, "prometheus.yml")],
        ):
            result = promtool(*arguments)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_dashboard_structure(self):
        board = dashboard()
        self.assertGreaterEqual(board["schemaVersion"], 39)
        variables = {v["name"]: v for v in board["templating"]["list"]}
        self.assertEqual(
            (variables["datasource"]["type"], variables["datasource"]["query"]),
            ("datasource", "prometheus"),
        )
        machines = variables["instance"]
        self.assertTrue(machines["multi"] and machines["includeAll"])
        self.assertRegex(machines["definition"], r"^label_values\(riravuvavu_\w+, instance\)$")
        source = {"type": "prometheus", "uid": "${datasource}"}
        self.assertEqual(machines["datasource"], source)

        with open(RULE_FILES[0], encoding="utf-8") as f:
            recorded = {r["record"] for g in yaml.safe_load(f)["groups"] for r in g["rules"]}
        ids = [panel["id"] for panel in board["panels"]]
        self.assertEqual(len(ids), len(set(ids)))
        for panel in board["panels"]:
            with self.subTest(panel=panel["title"]):
                self.assertEqual(panel["datasource"], source)
                self.assertTrue(panel["fieldConfig"]["defaults"].get("unit"))
                self.assertTrue(panel["targets"])
                for target in panel["targets"]:
                    self.assertEqual(target["datasource"], source)
                    self.assertTrue(target["expr"].strip())
                    # Each recording rule it reads is one that the rules define.
                    self.assertLessEqual(set(re.findall(r"riravuvavu:[\w:]+", target["expr"])), recorded)
                    # Machines are chosen in every query that is not the fleet's.
                    if METRIC_NAME.search(target["expr"]) or "ALERTS" in target["expr"]:
                        self.assertIn('instance=~"$instance"', target["expr"])

    def test_rules_alerts_and_every_dashboard_query_on_a_simulated_fleet(self):
        """The rules' own tests, with every query of the dashboard added to them."""
        with open(os.path.join(RULES, "tests", "riravuvavu.test.yml"), encoding="utf-8") as f:
            tests = yaml.safe_load(f)
        with open(os.path.join(RULES, "tests", "dashboard.test.yml"), encoding="utf-8") as f:
            expected = yaml.safe_load(f)["panels"]
        fleet = next(group for group in tests["tests"] if group["name"] == "fleet")
        for title, ref, query in dashboard_queries():
            with self.subTest(panel=title, query=ref):
                cases = expected.get(title, {}).get(ref)
                self.assertTrue(cases, f"no case for {ref} of {title!r}")
                self.assertTrue(any(case["exp_samples"] for case in cases),
                                f"{ref} of {title!r} shows nothing in all its cases")
                for case in cases:
                    expression = query.replace("$instance", case.get("instance", ".*"))
                    self.assertNotIn("$", expression)
                    fleet["promql_expr_test"].append(
                        {"expr": expression, "eval_time": case["eval_time"],
                         "exp_samples": case["exp_samples"]})
        tested = {(title, ref) for title, ref, _ in dashboard_queries()}
        self.assertEqual({(t, r) for t, refs in expected.items() for r in refs} - tested, set())

        tests["rule_files"] = RULE_FILES
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "all.test.yml")
            with open(path, "w", encoding="utf-8") as f:
                yaml.safe_dump(tests, f, allow_unicode=True)
            result = promtool("test", "rules", path)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_debian_recipe_on_debian_own_configuration(self):
        """The README's lines for /etc/prometheus/prometheus.yml, merged as it says."""
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        recipe = re.search(r"```yaml\n# /etc/prometheus/prometheus\.yml.*?\n(.*?)```", readme, re.S)
        self.assertTrue(recipe, "no recipe for /etc/prometheus/prometheus.yml in README.md")
        recipe = yaml.safe_load(recipe[1])
        with open("/etc/prometheus/prometheus.yml", encoding="utf-8") as f:
            configuration = yaml.safe_load(f)
        configuration["rule_files"] = (configuration.get("rule_files") or []) + recipe["rule_files"]
        jobs = {job["job_name"]: job for job in configuration["scrape_configs"]}
        for job in recipe["scrape_configs"]:
            if job["job_name"] in jobs:
                # The job Debian has: its targets join those it scrapes.
                jobs[job["job_name"]]["static_configs"][0]["targets"] += job["static_configs"][0]["targets"]
            else:
                configuration["scrape_configs"].append(job)
        with tempfile.TemporaryDirectory() as folder:
            # The rules where the package installs them, here where the tree has them.
            text = yaml.safe_dump(configuration).replace("/usr/share/riravuvavu/prometheus", RULES)
            path = os.path.join(folder, "prometheus.yml")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            result = promtool("check", "config", path)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("SUCCESS: 2 rule files found", result.stdout)


class FleetTest(harness.ScratchTest):
    def setUp(self):
        super().setUp()
        if harness.EMULATOR:
            self.skipTest("Prometheus and node_exporter run beside the native build")
        self.servers = []
        self.addCleanup(self.stop_servers)

    def stop_servers(self):
        for server in self.servers:
            server.stop()

    def serve(self, name, command):
        server = Server(self.folder, name, command)
        self.servers.append(server)
        return server

    def api(self, path, **parameters):
        url = f"http://127.0.0.1:{self.prometheus_port}/api/v1/{path}"
        if parameters:
            url += "?" + urllib.parse.urlencode(parameters)
        try:
            with urllib.request.urlopen(url, timeout=10) as response:
                answer = json.load(response)
        except OSError:
            if self.prometheus.process.poll() is not None:
                raise AssertionError("prometheus exited:\n" + self.prometheus.log())
            return None
        assert answer["status"] == "success", answer
        return answer["data"]

    def query(self, expression):
        """{folder: value} of an instant query; None before Prometheus answers."""
        data = self.api("query", query=expression)
        if data is None:
            return None
        return {r["metric"].get("folder"): float(r["value"][1]) for r in data["result"]}

    def test_three_machines_in_one_prometheus(self):
        machines = []
        for name in ("alpha", "beta", "gamma"):
            folder = os.path.join(self.folder, name)
            textfiles = os.path.join(folder, "textfile")
            os.makedirs(textfiles)
            with open(os.path.join(folder, "results.dat"), "wb") as f:
                f.write(b"#job=0;n=1;\n1.5 (1.5 Mpts) job 0\n#job=0;\n#time=3 s by w1\n")
            machines.append({"folder": folder, "prom": os.path.join(textfiles, "riravuvavu.prom")})

        ports = []
        for machine in machines:
            environment = dict(os.environ, RIRAVUVAVU_METRICS_FILE=machine["prom"])
            machine["monitor"] = harness.Monitor(machine["folder"], "1", env=environment)
            self.monitors.append(machine["monitor"])
            machine["benchmark"] = Benchmark(machine["folder"])
            self.addCleanup(machine["benchmark"].stop)
            port = free_port()
            ports.append(port)
            self.serve(
                "node-exporter-" + os.path.basename(machine["folder"]),
                [
                    "prometheus-node-exporter",
                    f"--web.listen-address=127.0.0.1:{port}",
                    "--collector.disable-defaults",
                    "--collector.textfile",
                    "--collector.textfile.directory=" + os.path.dirname(machine["prom"]),
                ],
            )

        configuration = os.path.join(self.folder, "prometheus.yml")
        with open(configuration, "w") as f:
            f.write(
                "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                f"rule_files: [{', '.join(RULE_FILES)}]\n"
                "scrape_configs:\n  - job_name: node\n    static_configs:\n"
                f"      - targets: [{', '.join(f'127.0.0.1:{p}' for p in ports)}]\n"
            )
        self.prometheus_port = free_port()
        self.prometheus = self.serve(
            "prometheus",
            [
                "prometheus",
                "--config.file=" + configuration,
                "--storage.tsdb.path=" + os.path.join(self.folder, "prometheus-data"),
                f"--web.listen-address=127.0.0.1:{self.prometheus_port}",
            ],
        )
        folders = {m["folder"] for m in machines}

        # Every machine's estimate reaches Prometheus, and the fleet's sum.
        harness.wait_until(
            lambda: set((self.query("riravuvavu_estimate_kpts_per_second") or {})) == folders
            and self.query("riravuvavu:estimate_kpts_per_second:sum"),
            timeout=120,
            what="three estimates and their sum in Prometheus",
        )

        # One benchmark stops appending: its stall alert fires, no other.
        stalled = machines[2]
        stalled["benchmark"].stop()

        def stall_alerts():
            data = self.api("alerts")
            return data and {
                a["labels"]["folder"]
                for a in data["alerts"]
                if a["labels"]["alertname"] == "RiravuvavuBenchmarkStalled" and a["state"] == "firing"
            }

        self.assertEqual(
            harness.wait_until(stall_alerts, timeout=120, what="the stall alert"),
            {stalled["folder"]},
        )

        # The others stop too. Once the numbers hold still, each machine's
        # total and estimate in Prometheus are its log's last row, the very
        # doubles of its metrics file, and the recording rule is their sum.
        for machine in machines[:2]:
            machine["benchmark"].stop()
        for machine in machines:
            machine["samples_at_stop"] = machine["monitor"].stdout().count("OK (")

        def settled():
            totals = self.query("riravuvavu_results_mpts")
            estimates = self.query("riravuvavu_estimate_kpts_per_second")
            records = self.query("riravuvavu_results_records")
            fleet = self.query("riravuvavu:estimate_kpts_per_second:sum")
            if not (totals and estimates and records and fleet):
                return None
            for machine in machines:
                folder = machine["folder"]
                with open(os.path.join(folder, "benchcsv.log")) as f:
                    row = f.read().splitlines()[-1].split(",")
                written = metrics_of(machine["prom"])
                counts = re.findall(r"OK \((\d+) results\)", machine["monitor"].stdout())
                # A sample under way at the stop may miss the last records;
                # the second one after it began after the file stood still.
                if (
                    len(counts) < machine["samples_at_stop"] + 2
                    or f"{totals[folder]:.1f}" != row[1]
                    or f"{estimates[folder]:.2f}" != row[2]
                    or totals[folder] != written["riravuvavu_results_mpts"][1]
                    or estimates[folder] != written["riravuvavu_estimate_kpts_per_second"][1]
                    or records[folder] != float(counts[-1])
                ):
                    return None
            if not math.isclose(fleet[None], sum(estimates[m["folder"]] for m in machines)):
                return None
            return fleet[None], estimates

        fleet, estimates = harness.wait_until(settled, timeout=120, what="settled numbers")
        print(
            "fleet:",
            json.dumps(self.api("query", query="riravuvavu:estimate_kpts_per_second:sum")),
            "\nestimates:",
            estimates,
        )
        self.assertGreater(fleet, 0)

        for machine in machines:
            with open(machine["prom"], encoding="utf-8") as f:
                result = promtool("check", "metrics", stdin=f.read())
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(
                metrics_of(machine["prom"])["riravuvavu_samples_total"][0],
                machine["folder"].replace("\\", "\\\\").replace('"', '\\"'),
            )
            self.assertEqual(machine["monitor"].stderr(), "")
            # Beside the file only the lock that claims it for its monitor.
            self.assertEqual(sorted(os.listdir(os.path.dirname(machine["prom"]))),
                             ["riravuvavu.prom", "riravuvavu.prom.lock"])

        # A folder in place of one results.dat: its samples are skipped and
        # its total stands; another is gone: its total is 0. Each says why.
        unreadable, gone = machines[0]["folder"], machines[1]["folder"]
        standing = self.query("riravuvavu_results_mpts")[unreadable]
        os.remove(os.path.join(unreadable, "results.dat"))
        os.mkdir(os.path.join(unreadable, "results.dat"))
        os.remove(os.path.join(gone, "results.dat"))

        def reasons(name):
            data = self.api("query", query=name)
            return data and {r["metric"]["folder"]: r["metric"]["reason"] for r in data["result"]}

        # A sample between the removal and the new folder finds no file at
        # all: the reasons are awaited, not taken at first sight.
        harness.wait_until(
            lambda: reasons("riravuvavu_skipped_since_timestamp_seconds")
            == {unreadable: "cannot read results.dat: Is a directory"}
            and reasons("riravuvavu_silent_since_timestamp_seconds")
            == {gone: "no results.dat in the folder"},
            timeout=120,
            what="the skipped and the silent monitor in Prometheus",
        )
        totals = self.query("riravuvavu_results_mpts")
        self.assertEqual((totals[unreadable], totals[gone]), (standing, 0))
        # The screen shows what it always showed for a file it cannot read.
        self.assertIn("File empty", machines[0]["monitor"].stdout().rsplit("OK (", 1)[-1])

        # Every metric that the rules, the alerts and the dashboard use is
        # one the monitors wrote and Prometheus has.
        names = set(self.api("label/__name__/values"))
        self.assertEqual(metric_names_used() - names, set())


class MetricsFileTest(harness.ScratchTest):
    def test_interval_as_written_and_no_estimate_before_one_is_computed(self):
        record = "#job=1;\n2.5 (2.5 Mpts)\n"
        self.write_file("results.dat", record)
        environment = dict(os.environ, RIRAVUVAVU_METRICS_FILE="riravuvavu.prom")
        monitor = self.start("0.1", env=environment)
        path = self.path("riravuvavu.prom")

        def after_sample(number):
            def written():
                if not os.path.exists(path):
                    return None
                samples = metrics_of(path)
                done = samples.get("riravuvavu_samples_total", (None, 0))[1] >= number
                return done and samples
            return harness.wait_until(written, what=f"the metrics of sample {number}")

        written = after_sample(1)
        with open(path, encoding="utf-8") as f:
            self.assertRegex(f.read(), r"\nriravuvavu_interval_seconds\{[^}]*\} 0\.1\n")
        # The baseline sample computes no estimate: none is served. Records are
        # appended, as a benchmark does: a file rewritten in place could be
        # read empty between its truncation and its write.
        self.write_file("results.dat", record, mode="ab")
        harness.wait_until(lambda: "riravuvavu_baseline_uptime_seconds" in after_sample(1),
                           what="the baseline")
        self.assertNotIn("riravuvavu_estimate_kpts_per_second", metrics_of(path))
        self.write_file("results.dat", record, mode="ab")
        written = harness.wait_until(
            lambda: (lambda m: "riravuvavu_estimate_kpts_per_second" in m and m)(after_sample(1)),
            what="the first estimate")
        self.assertGreater(written["riravuvavu_estimate_kpts_per_second"][1], 0)
        monitor.stop()


class WindowsMetricsFileTest(harness.ScratchTest):
    def setUp(self):
        super().setUp()
        if not harness.EMULATOR:
            self.skipTest("runs the Windows build under Wine")

    def test_windows_path_in_the_label_and_replaced_while_read(self):
        self.write_file("results.dat", "#job=1;\r\n2.5 (2.5 Mpts)\r\n")
        environment = dict(os.environ, RIRAVUVAVU_METRICS_FILE="riravuvavu.prom")
        monitor = self.start("0.2", env=environment)
        path = self.path("riravuvavu.prom")
        harness.wait_until(lambda: os.path.exists(path), what="the metrics file")

        # Held open by a reader, the file is still replaced: the reader keeps
        # the old one, the name leads to newer ones.
        with open(path, "rb") as reader:
            before = reader.read()
            samples = metrics_of(path)["riravuvavu_samples_total"][1]
            harness.wait_until(
                lambda: metrics_of(path)["riravuvavu_samples_total"][1] > samples + 2,
                what="the file replaced while it is open",
            )
            reader.seek(0)
            self.assertEqual(reader.read(), before)

        written = metrics_of(path)
        folder, mpts = written["riravuvavu_results_mpts"]
        # The working folder as Windows names it: a drive and backslashes,
        # escaped in the label.
        self.assertRegex(folder, r"^[A-Za-z]:\\\\")
        self.assertTrue(folder.replace("\\\\", "/").endswith(self.folder), folder)
        self.assertEqual(mpts, 2.5)
        with open(path, encoding="utf-8") as f:
            result = promtool("check", "metrics", stdin=f.read())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(monitor.stderr(), "")


if __name__ == "__main__":
    harness.main()
