#!/usr/bin/python3
"""A notification server for tests: owns org.freedesktop.Notifications on the
session bus and writes every notification shown or withdrawn to LOG, one JSON
object a line ({"method": "Notify", "id": 1, "summary": ..., "body": ...,
"urgency": 1, "replaces_id": 0} or {"method": "CloseNotification", "id": 1}).
Prints "ready" once it owns the name; ends with its session or on SIGTERM.

    fake_notifications.py LOG
"""

import json
import signal
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node><interface name="org.freedesktop.Notifications">
 <method name="GetCapabilities"><arg type="as" direction="out"/></method>
 <method name="Notify">
  <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
  <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
  <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
 </method>
 <method name="CloseNotification"><arg type="u" direction="in"/></method>
 <method name="GetServerInformation">
  <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  <arg type="s" direction="out"/>
 </method>
</interface></node>
"""


def main(log_path):
    log = open(log_path, "a", buffering=1)
    loop = GLib.MainLoop()
    next_id = [0]

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "plenwick tests", "1", "1.2")))
        elif method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
            next_id[0] += 1
            nid = replaces if replaces else next_id[0]
            log.write(json.dumps({"method": "Notify", "id": nid, "app": app, "icon": icon, "summary": summary,
                                  "body": body, "urgency": hints.get("urgency"), "replaces_id": replaces}) + "\n")
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            log.write(json.dumps({"method": "CloseNotification", "id": parameters.unpack()[0]}) + "\n")
            invocation.return_value(None)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)

    def acquired(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                                   acquired, lambda *_: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1])
