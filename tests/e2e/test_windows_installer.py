"""The Windows installer under Wine, end to end: installed quietly with a
folder, the service samples it; Stop leaves every row written; a newer package
installed over it without properties keeps the service and its settings; a
second folder gets a service of its own with the README's command; uninstall
removes the service and the programs and leaves the data. What Wine cannot
show (recovery actions, the event log) is checked in the package's tables."""

import glob
import os
import re
import shutil
import subprocess

import harness

RECORD = "#job={0};n=1;\r\n1.0 (1.0 Mpts) job {0}\r\n"
PARAMETERS = r"HKLM\SYSTEM\CurrentControlSet\Services\RiravUvavu\Parameters"
ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"


def packages():
    """The package of the build and the one of the next version, oldest first."""
    found = glob.glob(os.path.join(os.path.dirname(harness.BINARY), "riravuvavu-*-windows-x86_64.msi"))
    version = lambda path: tuple(int(n) for n in re.search(r"-(\d+)\.(\d+)\.(\d+)-", path).groups())
    # The newest two: a build folder may keep the packages of an older version.
    newest = sorted(found, key=version)[-2:]
    return newest, [".".join(map(str, version(p))) for p in newest]


class WindowsInstallerTest(harness.ScratchTest):
    def setUp(self):
        super().setUp()
        if not harness.EMULATOR:
            self.skipTest("the installer is tested with the Windows build under Wine")
        (self.package, self.newer), (self.version, self.newer_version) = packages()

    def wine(self, *command, check=True):
        result = subprocess.run([*harness.EMULATOR, *command], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, errors="replace", timeout=300)
        if check:
            self.assertEqual(result.returncode, 0, f"{command}: {result.stdout}{result.stderr}")
        return result.stdout

    def state(self, service="RiravUvavu"):
        match = re.search(r"STATE\s+:\s+\d+\s+(\w+)", self.wine("sc", "query", service, check=False))
        return match[1] if match else None

    def wait_for_rows(self, count):
        return harness.wait_until(
            lambda: (lambda log: log if len(re.findall(r"\r\n\d+,", log)) >= count else None)(
                self.read_file("benchcsv.log") if os.path.exists(self.path("benchcsv.log")) else ""),
            timeout=120, what=f"{count} rows in benchcsv.log")

    def append_record(self, job, folder="."):
        with open(os.path.join(self.folder, folder, "results.dat"), "ab") as f:
            f.write(RECORD.format(job).encode())

    def test_package_tables(self):
        if shutil.which("msiinfo") is None:
            self.skipTest("needs msitools' msiinfo")

        def table(name):
            return subprocess.run(["msiinfo", "export", self.package, name], capture_output=True,
                                  text=True, check=True).stdout

        self.assertIn("RiravUvavu\tRiravUvavu benchmark monitor\t16\t2\t1\t", table("ServiceInstall"))
        self.assertIn("\t--service\tMonitorService\t", table("ServiceInstall"))
        # Start at install; stop at install and uninstall; delete at uninstall.
        self.assertIn("RiravUvavu\t163\t", table("ServiceControl"))
        components = table("Component")
        self.assertRegex(components, r"\nMonitor\t[^\n]*\tNOT FOLDER\triravuvavu\.exe\n")
        self.assertRegex(components, r"\nMonitorService\t[^\n]*\tFOLDER\triravuvavu_service\.exe\n")
        self.assertIn("PathBin\t=-*PATH\t[~];[BinDir]\tTools", table("Environment"))
        registry = table("Registry")
        self.assertIn("EventLog\\Application\\RiravUvavu\\\tEventMessageFile\t[BinDir]riravuvavu.exe",
                      registry)
        self.assertRegex(table("Property"), r"SecureCustomProperties\t[^\n]*;FOLDER;INTERVAL;METRICS_FILE")
        self.assertIn(f"ProductVersion\t{self.version}\n", table("Property"))

    def test_programs_carry_the_packages_version(self):
        for program in ("riravuvavu.exe", "riravuvavu-plot.exe", "riravuvavu-view.exe"):
            path = os.path.join(os.path.dirname(harness.BINARY), program)
            with open(path, "rb") as f:
                strings = f.read().decode("utf-16-le", errors="replace")
            for key in ("FileVersion", "ProductVersion"):
                self.assertRegex(strings, key + r"\x00+" + re.escape(self.version) + r"\x00", program)
            self.assertRegex(strings, r"ProductName\x00+RiravUvavu\x00", program)
            self.assertRegex(strings, r"FileDescription\x00+RiravUvavu [a-z ]+\.?[a-z ]*", program)

    def test_install_sample_stop_upgrade_second_folder_uninstall(self):
        folder = harness.native_path(self.folder)
        metrics = folder + "\\riravuvavu.prom"
        self.append_record(1)
        self.addCleanup(self.wine, "msiexec", "/x", harness.native_path(self.newer), "/qn", check=False)
        self.addCleanup(self.wine, "msiexec", "/x", harness.native_path(self.package), "/qn", check=False)
        self.wine("msiexec", "/i", harness.native_path(self.package), "/qn", f"FOLDER={folder}",
                  "INTERVAL=1", f"METRICS_FILE={metrics}")
        harness.wait_until(lambda: self.state() == "RUNNING", 60, "the service running")
        path = self.wine("reg", "query", ENVIRONMENT, "/v", "PATH")
        self.assertIn("C:\\Program Files\\RiravUvavu\\bin", path)
        # Every file that the build installs, where it installs it.
        prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        installed = os.path.join(prefix, "drive_c/Program Files/RiravUvavu")
        stage = os.path.join(os.path.dirname(harness.BINARY), "msi-stage")
        files = lambda top: sorted(os.path.relpath(os.path.join(folder, name), top)
                                   for folder, _, names in os.walk(top) for name in names)
        self.assertEqual(files(installed), files(stage))

        # It samples the folder: rows and the metrics file.
        harness.wait_until(lambda: os.path.exists(self.path("benchcsv.log")), 60, "benchcsv.log")
        self.append_record(2)
        self.wait_for_rows(1)
        harness.wait_until(lambda: os.path.exists(self.path("riravuvavu.prom")), 60, "the metrics file")
        self.assertIn("riravuvavu_results_mpts{folder=", self.read_file("riravuvavu.prom"))
        # A console monitor in the same folder does not start.
        console = subprocess.run(harness.LAUNCHER + [harness.BINARY, "1"], cwd=self.folder,
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(console.returncode, 1)
        self.assertIn(b"already samples", console.stderr)

        # Stop: every row written stays, whole.
        self.append_record(3)
        log = self.wait_for_rows(2)
        self.assertIn("stopped successfully", self.wine("net", "stop", "RiravUvavu"))
        self.assertEqual(self.state(), "STOPPED")
        stopped = self.read_file("benchcsv.log")
        self.assertTrue(stopped.startswith(log) and stopped.endswith("\r\n"), stopped)

        # A newer package, without properties: the service and its settings stay.
        self.wine("msiexec", "/i", harness.native_path(self.newer), "/qn")
        harness.wait_until(lambda: self.state() == "RUNNING", 60, "the service running again")
        parameters = self.wine("reg", "query", PARAMETERS)
        for name, value in (("Folder", folder), ("Interval", "1"), ("MetricsFile", metrics)):
            self.assertRegex(parameters, rf"{name}\s+REG_SZ\s+{re.escape(value)}\r?\n")
        harness.wait_until(lambda: self.read_file("benchcsv.log").count("Uptime (secs)") == 2, 60,
                           "the upgraded service's header row")

        # A second folder: one more service, with the README's command.
        os.mkdir(self.path("second"))
        self.append_record(1, "second")
        second = folder + "\\second"
        self.addCleanup(self.wine, "sc", "delete", "RiravUvavu-second", check=False)
        self.addCleanup(self.wine, "sc", "stop", "RiravUvavu-second", check=False)
        # The README's line, its commands one by one (Wine's cmd does not
        # pass the quotes within the quotes on as Windows does).
        self.wine("sc", "create", "RiravUvavu-second", "start=", "auto", "binPath=",
                  '"C:\\Program Files\\RiravUvavu\\bin\\riravuvavu.exe" --service')
        self.wine("reg", "add", r"HKLM\SYSTEM\CurrentControlSet\Services\RiravUvavu-second\Parameters",
                  "/v", "Folder", "/d", second)
        self.wine("sc", "start", "RiravUvavu-second")
        harness.wait_until(lambda: self.state("RiravUvavu-second") == "RUNNING", 60, "the second service")
        harness.wait_until(lambda: os.path.exists(self.path("second/benchcsv.log")), 60,
                           "the second folder's log")
        self.wine("net", "stop", "RiravUvavu-second")
        self.wine("sc", "delete", "RiravUvavu-second")

        # Uninstall: the service and the programs go, the data stays.
        self.wine("msiexec", "/x", harness.native_path(self.newer), "/qn")
        self.assertIsNone(self.state())
        self.assertFalse(os.path.exists(installed))
        self.assertNotIn("RiravUvavu", self.wine("reg", "query", ENVIRONMENT, "/v", "PATH"))
        for name in ("results.dat", "benchcsv.log", "riravuvavu.prom"):
            self.assertTrue(os.path.exists(self.path(name)), name)


if __name__ == "__main__":
    harness.main()
