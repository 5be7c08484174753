/* How the Quenlow page reaches the service: quenlowctl --json for what every user may do, and
 * quenlow-admin with administrative access, both run by Cockpit's bridge on this machine. The page
 * never speaks the service's wire format itself, and never puts a password on a command line: it
 * goes to the program's standard input. */
"use strict";

const quenlowCommands = (function () {
    // Cockpit runs on the gateway itself: the service is the local one, on the port QUENLOW_PORT
    // names in the bridge's environment (quenlowctl reads it), else 4932.
    const kServer = "localhost";

    // A sentence for a failure of cockpit.spawn: the program's own message (standard error,
    // Japanese, without its "name: " prefix) when it ran, else what kept it from running.
    function failureText(error, program) {
        if (error && error.problem === "not-found") {
            return program + " が見つかりません。" +
                (program === "quenlowctl" ? "quenlow-ctl" : "quenlow-server") +
                " パッケージがインストールされているか確認してください。";
        }
        if (error && error.problem === "access-denied") {
            return "この操作には管理者アクセスが必要です。管理者アクセスを有効にしてから、もう一度操作してください。";
        }
        if (error && (error.problem === "disconnected" || error.problem === "terminated")) {
            return "Cockpit との接続が切れました。ページを読み込み直してください。";
        }
        const said = error && typeof error.message === "string" ? error.message.trim() : "";
        if (said && error.exit_status !== undefined) {
            return said.split("\n")
                .map(line => line.replace(/^(quenlowctl|quenlow-admin): /, ""))
                .join("\n");
        }
        if (error && error.exit_signal !== undefined) {
            return program + " が途中で終了しました。もう一度操作してください。";
        }
        return program + " を実行できませんでした（" + cockpit.message(error) + "）。もう一度操作してください。";
    }

    // Each complete line of `text` as JSON; lines that are none are passed over.
    function jsonLines(text) {
        const values = [];
        for (const line of text.split("\n")) {
            if (!line.trim()) continue;
            try {
                values.push(JSON.parse(line));
            } catch (e) {
                // not a line of ours: quenlowctl writes one object a line
            }
        }
        return values;
    }

    // Runs a program to its end. Resolves with its JSON objects and what it said on standard
    // error; a run that failed (exit status 1) still resolves when it wrote JSON, since its
    // object says what happened. Rejects with a sentence otherwise.
    function run(argv, options) {
        const program = argv[0];
        const spawned = cockpit.spawn(argv, Object.assign({ err: "message" }, options.spawn || {}));
        if (options.input !== undefined) spawned.input(options.input);
        return spawned.then(
            (output, message) => ({ ok: true, values: jsonLines(output), message: message || "" }),
            (error, output) => {
                const values = jsonLines(output || "");
                if (error && error.exit_status !== undefined && values.length > 0) {
                    return { ok: false, values, message: failureText(error, program) };
                }
                return Promise.reject(new Error(failureText(error, program)));
            });
    }

    function ctl(args, options) {
        return run(["quenlowctl", "--json", "-s", kServer].concat(args), options || {});
    }

    function ctlLocal(args, options) {
        // stored and store concern this user's settings only: no server.
        return run(["quenlowctl", "--json"].concat(args), options || {});
    }

    function admin(args, options) {
        const opts = Object.assign({}, options || {});
        opts.spawn = Object.assign({ superuser: "require" }, opts.spawn || {});
        return run(["quenlow-admin"].concat(args), opts);
    }

    // The dial: each progress object handed to `onProgress` as it arrives; resolves with the
    // result object (or null when none came) and the closing sentence for a failure.
    function dial(entry, user, password, onProgress) {
        // Options first and the entry after "--": a name that starts with "-" stays a name.
        const args = ["quenlowctl", "--json", "-s", kServer];
        if (user !== null) args.push("-u", user);
        if (password !== null) args.push("--password-stdin");
        args.push("dial", "--", entry);
        const spawned = cockpit.spawn(args, { err: "message" });
        let pending = "";
        let result = null;
        const take = line => {
            if (!line.trim()) return;
            let value;
            try {
                value = JSON.parse(line);
            } catch (e) {
                return;
            }
            if (value.event === "progress") onProgress(value);
            else if (value.event === "result") result = value;
        };
        spawned.stream(chunk => {
            pending += chunk;
            let end;
            while ((end = pending.indexOf("\n")) >= 0) {
                take(pending.slice(0, end));
                pending = pending.slice(end + 1);
            }
        });
        spawned.input(password !== null ? password + "\n" : "");
        return spawned.then(
            () => { take(pending); return { result, failure: null }; },
            error => { take(pending); return { result, failure: failureText(error, "quenlowctl") }; });
    }

    // systemd's view of the units, one object per unit (Id, LoadState, ActiveState, SubState),
    // or a sentence when systemd cannot be asked.
    function unitStates(units) {
        return cockpit.spawn(["systemctl", "show"].concat(units,
            ["--property=Id,LoadState,ActiveState,SubState"]), { err: "message" })
            .then(output => output.split("\n\n").map(block => {
                const state = {};
                for (const line of block.split("\n")) {
                    const at = line.indexOf("=");
                    if (at > 0) state[line.slice(0, at)] = line.slice(at + 1);
                }
                return state;
            }).filter(state => state.Id), () => Promise.reject(new Error(
                "systemd が動いていないため、サービスの状態はここでは分かりません。起動と停止は、サービスを起動した方法で行ってください。")));
    }

    function unitAction(verb, units) {
        return cockpit.spawn(["systemctl", verb].concat(units), { superuser: "require", err: "message" })
            .then(() => null, error => Promise.reject(new Error(
                error && error.problem === "access-denied"
                    ? failureText(error, "systemctl")
                    : "サービスを" + (verb === "start" ? "起動" : "停止") + "できませんでした（" +
                      (error && error.message ? error.message.trim() : cockpit.message(error)) + "）。")));
    }

    return { ctl, ctlLocal, admin, dial, unitStates, unitAction, failureText };
}());
