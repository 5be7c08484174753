'''A NetworkManager stand-in for the backend's tests, loaded by python3-dbusmock.

Unlike dbusmock's own networkmanager template it walks an activation through timed device and
active-connection (or VPN) states, keeps an AgentManager, asks the registered secret agent for
the password and lets the dial succeed or fail on it, and records what it saw for the test.

Parameters (JSON, all optional):
  step_ms   pause before each state change (default 20)
  profiles  list of profiles, each with:
    id, type                connection.id and connection.type ("pppoe", "gsm", "vpn", ...)
    user                    the stored user name
    password, accept_user   the credentials the remote end accepts (default: any)
    password_flags          the stored password-flags (default 1, agent-owned)
    secrets_at              device state at which the agent is asked (default 50 for kinds that
                            take credentials, never for the others)
    need_auth               go through device state 60 (need-auth) before asking
    wrong_password          "ppp-failed" (default: device fails with reason 14) or "request-new"
                            (ask again with REQUEST_NEW; a refusal fails with reason 7)
    fail_at, fail_reason    fail when the walk reaches this device state, with this reason
    stall_at                stop the walk after this device state (nothing more happens)
    active                  start activated (dialed by someone else)

Mock methods (org.freedesktop.DBus.Mock on /org/freedesktop/NetworkManager):
  GetLog() -> as           what happened, one line per event, in order
  ProfileSettings(s id) -> s   the stored settings of a profile, as text
'''

import uuid

import dbus
import dbus.service
from gi.repository import GLib

import dbusmock
from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.NetworkManager'
MAIN_OBJ = '/org/freedesktop/NetworkManager'
MAIN_IFACE = 'org.freedesktop.NetworkManager'
SYSTEM_BUS = True

SETTINGS_OBJ = '/org/freedesktop/NetworkManager/Settings'
SETTINGS_IFACE = 'org.freedesktop.NetworkManager.Settings'
CONNECTION_IFACE = 'org.freedesktop.NetworkManager.Settings.Connection'
AGENT_MANAGER_OBJ = '/org/freedesktop/NetworkManager/AgentManager'
AGENT_MANAGER_IFACE = 'org.freedesktop.NetworkManager.AgentManager'
AGENT_OBJ = '/org/freedesktop/NetworkManager/SecretAgent'
AGENT_IFACE = 'org.freedesktop.NetworkManager.SecretAgent'
DEVICE_IFACE = 'org.freedesktop.NetworkManager.Device'
ACTIVE_IFACE = 'org.freedesktop.NetworkManager.Connection.Active'
VPN_IFACE = 'org.freedesktop.NetworkManager.VPN.Connection'

CREDENTIAL_SETTING = {'pppoe': 'pppoe', 'gsm': 'gsm', 'cdma': 'cdma', 'vpn': 'vpn'}
REQUEST_NEW = 0x2


class State:
    '''Everything the mock knows, shared by its objects.'''

    def __init__(self, mock, parameters):
        self.mock = mock
        self.step_ms = int(parameters.get('step_ms', 20))
        self.log = []
        self.agent = None
        self.profiles = {}      # settings path -> profile parameters
        self.settings = {}      # settings path -> settings dict (no secrets)
        self.volatile = set()   # settings paths deleted when their activation ends
        self.devices = {}       # profile id -> device path
        self.active = {}        # active path -> Activation
        self.counter = 0

    def next_number(self):
        self.counter += 1
        return self.counter

    def note(self, text):
        self.log.append(text)


STATE = None


def _u(value):
    return dbus.UInt32(value)


def stored_settings(profile):
    kind = profile['type']
    settings = {
        'connection': {'id': profile['id'], 'uuid': profile.get('uuid', str(uuid.uuid4())),
                       'type': kind, 'autoconnect': False},
        'ipv4': {'method': 'auto'},
    }
    flags = int(profile.get('password_flags', 1))
    if kind == 'vpn':
        settings['vpn'] = {'service-type': 'org.freedesktop.NetworkManager.pptp',
                           'data': dbus.Dictionary({'user': profile.get('user', ''),
                                                    'password-flags': str(flags)},
                                                   signature='ss')}
    elif kind in CREDENTIAL_SETTING:
        settings[kind] = {'username': profile.get('user', ''), 'password-flags': _u(flags)}
    else:
        settings[kind] = {}
    return settings


def settings_user(settings, kind):
    if kind == 'vpn':
        data = settings.get('vpn', {}).get('data', {})
        return str(data.get('user', settings.get('vpn', {}).get('user-name', '')))
    return str(settings.get(kind, {}).get('username', ''))


def settings_has_password(settings):
    for group in settings.values():
        if 'password' in group or 'secrets' in group:
            return True
    return False


def describe(settings):
    lines = []
    for name in sorted(settings):
        for key in sorted(settings[name]):
            value = settings[name][key]
            if isinstance(value, dict):
                value = ','.join(f'{k}={value[k]}' for k in sorted(value))
            lines.append(f'{name}.{key}={value}')
    return '\n'.join(lines)


def add_settings_object(settings, profile):
    path = f'{SETTINGS_OBJ}/{STATE.next_number()}'
    STATE.settings[path] = settings
    STATE.profiles[path] = profile
    STATE.mock.AddObject(path, CONNECTION_IFACE, {'Unsaved': False, 'Flags': _u(0)}, [
        ('GetSettings', '', 'a{sa{sv}}', lambda self: STATE.settings[self.path]),
        ('Update2', 'a{sa{sv}}ua{sv}', 'a{sv}', update2),
        ('Delete', '', '', lambda self: delete_settings(self.path)),
    ])
    return path


def update2(self, settings, flags, _args):
    STATE.note(f'update2 {STATE.settings[self.path]["connection"]["id"]} flags={int(flags)}')
    if settings:
        STATE.settings[self.path] = settings
    if flags & 0x10:
        STATE.volatile.add(self.path)
    return {}


def delete_settings(path):
    if path not in STATE.settings:
        return
    STATE.note(f'delete {STATE.settings[path]["connection"]["id"]}')
    del STATE.settings[path]
    del STATE.profiles[path]
    STATE.volatile.discard(path)
    STATE.mock.RemoveObject(path)


class AgentManager(dbus.service.Object):
    '''Remembers the one agent that registered last, as the tests need no more.

    A plain dbus-python object, because its methods need the caller's bus name; the empty
    "methods" table sends dbusmock's method lookup on to dbus-python's own.'''

    methods = {}
    interface = AGENT_MANAGER_IFACE

    @dbus.service.method(AGENT_MANAGER_IFACE, in_signature='su', out_signature='',
                         sender_keyword='sender')
    def RegisterWithCapabilities(self, identifier, _capabilities, sender=None):
        STATE.agent = sender
        STATE.note(f'register {identifier}')

    @dbus.service.method(AGENT_MANAGER_IFACE, in_signature='s', out_signature='',
                         sender_keyword='sender')
    def Register(self, identifier, sender=None):
        self.RegisterWithCapabilities(identifier, 0, sender=sender)

    @dbus.service.method(AGENT_MANAGER_IFACE, in_signature='', out_signature='',
                         sender_keyword='sender')
    def Unregister(self, sender=None):
        if STATE.agent == sender:
            STATE.agent = None
        STATE.note('unregister')


class Activation:
    '''One active connection walking through its states.'''

    def __init__(self, settings_path, device_path):
        self.settings_path = settings_path
        self.profile = STATE.profiles[settings_path]
        self.settings = STATE.settings[settings_path]
        self.kind = self.profile['type']
        self.vpn = self.kind == 'vpn'
        self.device_path = device_path
        self.path = f'{MAIN_OBJ}/ActiveConnection/{STATE.next_number()}'
        self.timer = None
        self.finished = False
        self.device_state = 30
        STATE.mock.AddObject(self.path, ACTIVE_IFACE, {
            'Id': self.settings['connection']['id'],
            'Uuid': self.settings['connection']['uuid'],
            'Type': self.kind,
            'State': _u(1),
            'Devices': dbus.Array([] if self.vpn else [device_path], signature='o'),
            'Connection': dbus.ObjectPath(settings_path),
            'Vpn': self.vpn,
        }, [])
        self.obj = dbusmock.get_object(self.path)
        if self.vpn:
            self.obj.AddProperties(VPN_IFACE, {'VpnState': _u(0)})
        STATE.active[self.path] = self
        publish_active()

    # -- the walk ---------------------------------------------------------------------------

    def start(self):
        if self.profile.get('active'):
            self.set_active(2, 0)
            return
        if self.vpn:
            steps = [lambda: self.set_active(1, 0), lambda: self.set_vpn(1, 0),
                     lambda: self.set_vpn(2, 0), self.ask_agent_step('vpn'),
                     lambda: self.set_vpn(3, 0), lambda: self.set_vpn(4, 0),
                     lambda: self.set_vpn(5, 0), lambda: self.set_active(2, 0)]
        else:
            setting = CREDENTIAL_SETTING.get(self.kind)
            secrets_at = self.profile.get('secrets_at', 50 if setting else None)
            steps = [lambda: self.set_device(40, 0), lambda: self.set_active(1, 0)]
            for state in (50, 60, 70, 80, 90, 100):
                if state == 60:
                    continue
                steps.append(lambda state=state: self.set_device(state, 0))
                if state == secrets_at:
                    if self.profile.get('need_auth'):
                        steps.append(lambda: self.set_device(60, 0))
                    steps.append(self.ask_agent_step(setting or '802-1x'))
            steps.append(lambda: self.set_active(2, 0))
        self.steps = steps
        self.schedule()

    def schedule(self):
        if self.finished or not self.steps:
            return
        self.timer = GLib.timeout_add(STATE.step_ms, self.run_step)

    def run_step(self):
        self.timer = None
        if self.finished:
            return False
        step = self.steps.pop(0)
        if step() is not False:
            self.schedule()
        return False

    def set_device(self, state, reason):
        if self.finished:
            return False
        old = self.device_state
        self.device_state = state
        device = dbusmock.get_object(self.device_path)
        device.Set(DEVICE_IFACE, 'State', _u(state))
        device.EmitSignal(DEVICE_IFACE, 'StateChanged', 'uuu', [_u(state), _u(old), _u(reason)])
        if state == self.profile.get('fail_at'):
            self.fail(int(self.profile.get('fail_reason', 0)), 3)
            return False
        if state == self.profile.get('stall_at'):
            STATE.note(f'stalled {self.profile["id"]}')
            return False
        return True

    def set_active(self, state, reason):
        self.obj.Set(ACTIVE_IFACE, 'State', _u(state))
        self.obj.EmitSignal(ACTIVE_IFACE, 'StateChanged', 'uu', [_u(state), _u(reason)])
        if state == 2:
            STATE.note(f'activated {self.profile["id"]}')
        return True

    def set_vpn(self, state, reason):
        self.obj.Set(VPN_IFACE, 'VpnState', _u(state))
        self.obj.EmitSignal(VPN_IFACE, 'VpnStateChanged', 'uu', [_u(state), _u(reason)])
        return True

    def fail(self, device_reason, active_reason):
        if self.finished:
            return
        if self.vpn:
            self.set_vpn(6, active_reason)
        else:
            self.set_device(120, device_reason)
        self.finished = True
        self.end(active_reason)

    def end(self, active_reason):
        self.finished = True
        if self.timer is not None:
            GLib.source_remove(self.timer)
            self.timer = None
        self.set_active(4, active_reason)
        if not self.vpn:
            dbusmock.get_object(self.device_path).Set(DEVICE_IFACE, 'State', _u(30))
        del STATE.active[self.path]
        publish_active()
        STATE.mock.RemoveObject(self.path)
        if self.settings_path in STATE.volatile:
            delete_settings(self.settings_path)

    # -- secrets ----------------------------------------------------------------------------

    def ask_agent_step(self, setting):
        def step():
            self.ask_agent(setting, 0x1)
            return False  # the walk resumes when the agent answers
        return step

    def ask_agent(self, setting, flags):
        if STATE.agent is None:
            STATE.note(f'secrets {setting} flags={flags} -> no agent')
            self.fail(7, 9)
            return
        STATE.mock.connection.call_async(
            STATE.agent, AGENT_OBJ, AGENT_IFACE, 'GetSecrets', 'a{sa{sv}}osasu',
            (self.settings, dbus.ObjectPath(self.settings_path), setting, dbus.Array([], 's'),
             _u(flags)),
            lambda secrets: self.on_secrets(setting, flags, secrets),
            lambda error: self.on_secrets_error(setting, flags, error),
            timeout=10)

    def on_secrets(self, setting, flags, secrets):
        if self.finished:
            return
        group = secrets.get(setting, {})
        if setting == 'vpn':
            password = str(group.get('secrets', {}).get('password', ''))
        else:
            password = str(group.get('password', ''))
        user = settings_user(self.settings, self.kind)
        right = (password == self.profile.get('password', password) and
                 user == self.profile.get('accept_user', user))
        STATE.note(f'secrets {setting} flags={flags} user={user} -> {"ok" if right else "wrong"}')
        if right:
            self.schedule()
        elif self.vpn:
            self.fail(0, 10)
        elif self.profile.get('wrong_password') == 'request-new':
            self.ask_agent(setting, 0x1 | REQUEST_NEW)
        else:
            self.fail(14, 3)

    def on_secrets_error(self, setting, flags, error):
        STATE.note(f'secrets {setting} flags={flags} -> {error.get_dbus_name()}')
        if not self.finished:
            self.fail(7, 9)

    def deactivate(self):
        if not self.vpn:
            self.set_device(110, 39)
        self.set_active(3, 2)
        self.end(2)


def publish_active():
    STATE.mock.Set(MAIN_IFACE, 'ActiveConnections',
                   dbus.Array(list(STATE.active.keys()), signature='o'))


def find_profile_path(profile_id):
    for path, profile in STATE.profiles.items():
        if profile['id'] == profile_id:
            return path
    return None


def activate(settings_path):
    if settings_path not in STATE.settings:
        raise dbus.exceptions.DBusException('no such connection',
                                            name='org.freedesktop.NetworkManager.UnknownConnection')
    profile = STATE.profiles[settings_path]
    activation = Activation(settings_path, STATE.devices[profile['id']])
    activation.start()
    return activation.path


def activate_connection(_self, connection, _device, _specific):
    STATE.note(f'activate {STATE.settings.get(connection, {}).get("connection", {}).get("id")}')
    return dbus.ObjectPath(activate(str(connection)))


def add_and_activate_connection2(_self, settings, _device, _specific, options):
    profile_id = str(settings['connection']['id'])
    original = find_profile_path(profile_id)
    persist = str(options.get('persist', 'disk'))
    kind = str(settings['connection']['type'])
    STATE.note(f'add-activate {profile_id} user={settings_user(settings, kind)} persist={persist}'
               f' password-in-settings={"yes" if settings_has_password(settings) else "no"}')
    path = add_settings_object(settings, STATE.profiles[original])
    if persist == 'volatile':
        STATE.volatile.add(path)
    return (dbus.ObjectPath(path), dbus.ObjectPath(activate(path)), dbus.Dictionary({}, 'sv'))


def add_connection2(_self, settings, flags, _args):
    profile_id = str(settings['connection']['id'])
    kind = str(settings['connection']['type'])
    STATE.note(f'add-connection2 {profile_id} user={settings_user(settings, kind)} '
               f'flags={int(flags)} password-in-settings='
               f'{"yes" if settings_has_password(settings) else "no"}')
    path = add_settings_object(settings, STATE.profiles[find_profile_path(profile_id)])
    return (dbus.ObjectPath(path), dbus.Dictionary({}, 'sv'))


def deactivate_connection(_self, active_path):
    activation = STATE.active.get(str(active_path))
    if activation is None or activation.finished:
        raise dbus.exceptions.DBusException(
            'not active', name='org.freedesktop.NetworkManager.ConnectionNotActive')
    STATE.note(f'deactivate {activation.profile["id"]}')
    activation.deactivate()


def load(mock, parameters):
    global STATE  # pylint: disable=global-statement
    STATE = State(mock, parameters)
    mock.AddProperties(MAIN_IFACE, {
        'ActiveConnections': dbus.Array([], signature='o'),
        'Devices': dbus.Array([], signature='o'),
        'PrimaryConnection': dbus.ObjectPath('/'),
        'Version': '1.42.4',
    })
    mock.AddMethods(MAIN_IFACE, [
        ('ActivateConnection', 'ooo', 'o', activate_connection),
        ('AddAndActivateConnection2', 'a{sa{sv}}ooa{sv}', 'ooa{sv}', add_and_activate_connection2),
        ('DeactivateConnection', 'o', '', deactivate_connection),
        ('GetDevices', '', 'ao', lambda self: self.Get(MAIN_IFACE, 'Devices')),
    ])
    mock.AddObject(SETTINGS_OBJ, SETTINGS_IFACE, {}, [
        ('ListConnections', '', 'ao', lambda self: dbus.Array(sorted(STATE.settings), 'o')),
        ('AddConnection2', 'a{sa{sv}}ua{sv}', 'oa{sv}', add_connection2),
    ])
    STATE.agent_manager = AgentManager(mock.connection, AGENT_MANAGER_OBJ)

    devices = []
    for number, profile in enumerate(parameters.get('profiles', []), start=1):
        device = f'{MAIN_OBJ}/Devices/{number}'
        mock.AddObject(device, DEVICE_IFACE, {'State': _u(30), 'Interface': f'mock{number}'}, [])
        devices.append(device)
        STATE.devices[profile['id']] = device
        path = add_settings_object(stored_settings(profile), profile)
        if profile.get('active'):
            Activation(path, device).start()
    mock.Set(MAIN_IFACE, 'Devices', dbus.Array(devices, signature='o'))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def GetLog(_self):
    return dbus.Array(STATE.log, signature='s')


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='s')
def ProfileSettings(_self, profile_id):
    path = find_profile_path(profile_id)
    return describe(STATE.settings[path]) if path else ''
