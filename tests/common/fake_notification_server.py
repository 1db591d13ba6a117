#!/usr/bin/python3
"""A notification service of the desktop for the tests: owns
org.freedesktop.Notifications on the session bus and writes every call it
takes to a log file, one JSON object a line:

  {"call": "Notify", "id": 3, "replaces_id": 0, "app_icon": "plenwick",
   "summary": "...", "body": "...", "urgency": 2, "desktop_entry": "plenwick"}
  {"call": "CloseNotification", "id": 3}

    fake_notification_server.py LOG_FILE    (runs until its session ends or SIGTERM)

It prints "ready" on standard output once it owns the name.
"""

import json
import signal
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>
"""


def main(log_path):
    log = open(log_path, "a", buffering=1)
    last_id = [0]

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, _actions, hints, _timeout = parameters.unpack()
            if replaces:
                nid = replaces
            else:
                last_id[0] += 1
                nid = last_id[0]
            log.write(json.dumps({"call": "Notify", "id": nid, "replaces_id": replaces, "app_name": app,
                                  "app_icon": icon, "summary": summary, "body": body,
                                  "urgency": hints.get("urgency"),
                                  "desktop_entry": hints.get("desktop-entry")}) + "\n")
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            (nid,) = parameters.unpack()
            log.write(json.dumps({"call": "CloseNotification", "id": nid}) + "\n")
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "plenwick tests", "1", "1.2")))

    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                                   acquired, lambda *_: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1])
