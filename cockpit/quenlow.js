/* The Quenlow page: the entries and their status (polled every 5 seconds, as QuenlowC does), the
 * dial with its progress line by line, the hang-up; for administrators the service's state, the
 * shared entry, the recent event records and, where the service has it, the secure channel. */
"use strict";

(function () {
    const kPollMs = 5000;
    const kAdminPollMs = 15000;
    // systemd starts the service on the first connection to the socket: both are started and
    // stopped together, or a stopped service would come back with the next status poll.
    const kUnits = ["quenlow.socket", "quenlow.service"];
    const run = quenlowCommands;

    const $ = id => document.getElementById(id);

    // What the service says while another entry than the one asked about is connected: for the
    // line as a whole that is connected.
    const kOtherEntryConnected = "他のエントリーが接続中です";

    const state = {
        entries: [],        // [{name, shared, too_long}]
        line: null,         // the line's state: {status, connected}, {error} or null (not known yet)
        dialedEntry: null,  // the entry this page dialed and that is still up
        polling: false,
        dialing: false,
        hangingUp: false,
        dialEntry: null,    // the entry of the open dial form
        storedPassword: false,
        admin: false,
    };

    // The service takes one exchange at a time: while this page dials or hangs up, nothing else
    // is sent, and nothing can be started that the service would refuse as another client's.
    const busy = () => state.dialing || state.hangingUp;

    // ---- alerts: one per key, replaced when the same source speaks again; the dial's own go
    // into its card, beside its progress, where a phone's screen shows them ----

    const alertPlace = key => $(key === "dial" ? "dial-alerts" : "page-alerts");

    function showAlert(key, kind, title, text) {
        clearAlert(key);
        const alert = document.createElement("div");
        alert.className = "pf-c-alert pf-m-inline pf-m-" + kind;
        alert.dataset.key = key;
        alert.setAttribute("role", kind === "danger" ? "alert" : "status");
        const heading = document.createElement("p");
        heading.className = "pf-c-alert__title";
        heading.textContent = title;
        alert.appendChild(heading);
        if (text) {
            const body = document.createElement("div");
            body.className = "pf-c-alert__description quenlow-alert-text";
            body.textContent = text;
            alert.appendChild(body);
        }
        alertPlace(key).appendChild(alert);
    }

    function clearAlert(key) {
        for (const old of alertPlace(key).querySelectorAll("[data-key='" + key + "']")) old.remove();
    }

    function button(label, kind, onClick) {
        const b = document.createElement("button");
        b.type = "button";
        b.className = "pf-c-button pf-m-" + kind;
        b.textContent = label;
        b.addEventListener("click", onClick);
        return b;
    }

    function cell(label, content) {
        const td = document.createElement("td");
        td.dataset.label = label;
        if (content instanceof Node) td.appendChild(content);
        else td.textContent = content;
        return td;
    }

    // ---- the entries and their status ----

    function label(text, colour, className) {
        const outer = document.createElement("span");
        outer.className = "pf-c-label pf-m-" + colour + " pf-m-compact quenlow-label " + className;
        const inner = document.createElement("span");
        inner.className = "pf-c-label__content";
        inner.textContent = text;
        outer.appendChild(inner);
        return outer;
    }

    function renderLine() {
        const shown = $("line-status");
        shown.className = "quenlow-status";
        if (!state.line) {
            shown.textContent = "確認しています…";
        } else if (state.line.error) {
            shown.textContent = "確認できません";
            shown.classList.add("quenlow-failed");
        } else {
            shown.textContent = state.line.status === kOtherEntryConnected ? "接続しています" : state.line.status;
            if (state.line.connected) shown.classList.add("quenlow-connected");
        }
    }

    function renderEntries() {
        const body = $("entries-body");
        body.textContent = "";
        for (const entry of state.entries) {
            const tr = document.createElement("tr");
            tr.dataset.entry = entry.name;
            const name = document.createElement("span");
            name.className = "quenlow-entry-name";
            name.textContent = entry.name;
            const nameCell = document.createElement("div");
            nameCell.appendChild(name);
            if (entry.shared) nameCell.appendChild(label("共有", "blue", "quenlow-shared"));
            if (entry.name === state.dialedEntry) {
                nameCell.appendChild(label("このページから接続", "green", "quenlow-dialed"));
            }
            tr.appendChild(cell("エントリー", nameCell));
            if (entry.too_long) {
                // The name does not fit a request: this row can do nothing, and says why.
                const note = document.createElement("span");
                note.className = "quenlow-row-problem";
                note.textContent = "名前が長すぎるため、このエントリーには接続できません。" +
                    "電話帳のエントリー名を短くするよう管理者に依頼してください。";
                tr.appendChild(cell("操作", note));
            } else {
                const connect = button("接続", "secondary", () => openDial(entry.name));
                connect.disabled = busy();
                connect.classList.add("quenlow-connect");
                tr.appendChild(cell("操作", connect));
            }
            body.appendChild(tr);
        }
        $("entries-empty").hidden = state.entries.length > 0;
        $("hangup-button").disabled = busy() || !(state.line && state.line.connected);
        $("dial-start").disabled = busy();
        renderLine();
        renderShareChoices();
    }

    // The entry to ask the service about: its answer is about the line whichever entry it names
    // (the one this page dialed, else the shared one, else the first), as long as a request can
    // carry the name.
    function lineProbeEntry() {
        const usable = state.entries.filter(e => !e.too_long);
        const pick = usable.find(e => e.name === state.dialedEntry) || usable.find(e => e.shared) || usable[0];
        return pick ? pick.name : null;
    }

    async function askLine() {
        const entry = lineProbeEntry();
        if (entry === null) {
            state.line = null;
            return null;
        }
        const asked = await run.ctl(["status", "--timeout", "10", "--", entry]);
        const answer = asked.values.find(v => v.command === "status");
        if (!answer || !answer.ok) {
            state.line = { error: true };
            return asked.message || (answer && answer.error) || "サービスから応答がありません。";
        }
        state.line = {
            status: answer.status,
            connected: answer.connected || answer.status === kOtherEntryConnected,
        };
        // A line that went down took this page's connection with it.
        if (!state.line.connected) state.dialedEntry = null;
        return null;
    }

    async function poll() {
        if (state.polling || busy()) return;
        state.polling = true;
        try {
            const listed = await run.ctl(["entries", "--timeout", "10"]);
            const list = listed.values.find(v => v.command === "entries");
            if (!list || !listed.ok || !list.ok) {
                showAlert("poll", "danger", "エントリーを取得できません", listed.message ||
                    (list && list.error) || "サービスから応答がありません。");
                state.line = { error: true };
                return;
            }
            state.entries = list.entries;
            if (busy()) return;
            const failure = await askLine();
            if (failure) showAlert("poll", "danger", "回線の状態を確認できません", failure);
            else clearAlert("poll");
        } catch (error) {
            showAlert("poll", "danger", "サービスと通信できません", error.message);
            state.line = { error: true };
        } finally {
            state.polling = false;
            renderEntries();
        }
    }

    async function hangUp() {
        if (busy()) return;
        state.hangingUp = true;
        renderEntries();
        try {
            const done = await run.ctl(["hangup"]);
            const reply = done.values.find(v => v.command === "hangup");
            if (done.ok && reply && reply.ok) {
                showAlert("action", "info", reply.reply, "");
                state.dialedEntry = null;
            } else {
                showAlert("action", "danger", "切断できませんでした", done.message);
            }
        } catch (error) {
            showAlert("action", "danger", "切断できませんでした", error.message);
        } finally {
            state.hangingUp = false;
            renderEntries();
        }
        await poll();
        refreshEvents();
    }

    // ---- the dial ----

    async function openDial(entry) {
        state.dialEntry = entry;
        $("dial-card").hidden = false;
        $("dial-form").hidden = false;
        $("dial-progress").hidden = true;
        $("dial-title").textContent = "「" + entry + "」に接続";
        $("dial-user").value = "";
        $("dial-password").value = "";
        $("dial-save").checked = false;
        $("dial-password-helper").hidden = true;
        state.storedPassword = false;
        $("dial-card").scrollIntoView({ block: "nearest" });
        // Focused now, never after the lookup below: a person may be typing in another field by
        // then, and the rest of a password must not land in the user name.
        $("dial-user").focus();
        try {
            const asked = await run.ctlLocal(["stored", "--", entry]);
            const stored = asked.values.find(v => v.command === "stored");
            if (stored && stored.ok && state.dialEntry === entry) {
                // What the user typed meanwhile wins over what was stored.
                if ($("dial-user").value === "") $("dial-user").value = stored.user;
                state.storedPassword = stored.password_stored && !stored.password_error;
                const helper = $("dial-password-helper");
                helper.hidden = !stored.password_stored;
                helper.textContent = stored.password_error
                    ? stored.password_error
                    : "パスワードは保存されています。空欄のままなら保存されたパスワードで接続します。";
            }
        } catch (error) {
            showAlert("dial", "warning", "保存された設定を読めません", error.message);
        }
    }

    function closeDial() {
        $("dial-card").hidden = true;
        state.dialEntry = null;
        clearAlert("dial");
    }

    function addProgressLine(text, kind) {
        const li = document.createElement("li");
        li.textContent = text;
        if (kind) li.className = kind;
        $("dial-lines").appendChild(li);
    }

    async function startDial(event) {
        event.preventDefault();
        if (busy()) return;
        const entry = state.dialEntry;
        const user = $("dial-user").value;
        const typed = $("dial-password").value;
        // An empty field means the stored password when there is one; otherwise an empty one.
        const password = typed !== "" || !state.storedPassword ? typed : null;
        clearAlert("dial");
        clearAlert("action");
        state.dialing = true;
        renderEntries();
        $("dial-form").hidden = true;
        $("dial-progress").hidden = false;
        $("dial-lines").textContent = "";
        $("dial-outcome").textContent = "";
        $("dial-outcome").className = "quenlow-outcome";
        $("dial-close").hidden = true;
        try {
            if ($("dial-save").checked) {
                const args = ["store", "-u", user];
                if (password !== null) args.push("--password-stdin");
                args.push("--", entry);
                const stored = await run.ctlLocal(args,
                    password !== null ? { input: password + "\n" } : {});
                if (!stored.ok) showAlert("dial", "warning", "保存できませんでした", stored.message);
            }
        } catch (error) {
            showAlert("dial", "warning", "保存できませんでした", error.message);
        }
        const outcome = await run.dial(entry, user, password, progress => addProgressLine(progress.text));
        $("dial-password").value = "";
        const result = outcome.result;
        const shown = $("dial-outcome");
        // The service's final reply when there is one; the alert below says what happened and
        // what to do, so the outcome line never repeats it.
        if (result && result.ok) {
            shown.textContent = result.result;
            shown.classList.add(result.connected ? "quenlow-connected" : "quenlow-failed");
            if (result.connected) state.dialedEntry = entry;
        }
        if (outcome.failure && !(result && result.connected)) {
            showAlert("dial", "danger", "接続できませんでした", outcome.failure);
        }
        $("dial-close").hidden = false;
        $("dial-close").scrollIntoView({ block: "nearest" });
        state.dialing = false;
        renderEntries();
        await poll();
        refreshEvents();
    }

    // ---- administrators ----

    function renderShareChoices() {
        const select = $("share-entry");
        const chosen = select.value;
        select.textContent = "";
        for (const entry of state.entries) {
            const option = document.createElement("option");
            option.value = entry.name;
            option.textContent = entry.shared ? entry.name + "（共有中）" : entry.name;
            select.appendChild(option);
        }
        const shared = state.entries.find(e => e.shared);
        if (chosen && state.entries.some(e => e.name === chosen)) select.value = chosen;
        else if (shared) select.value = shared.name;
    }

    async function shareSet(event) {
        event.preventDefault();
        const name = $("share-entry").value;
        if (!name) return;
        try {
            // The name after "--": one that starts with "-" is never read as an option.
            const output = await cockpit.spawn(["quenlow-admin", "share", "set", "--", name],
                { superuser: "require", err: "message" });
            showAlert("action", "success", output.trim(), "");
        } catch (error) {
            showAlert("action", "danger", "共有する接続を変更できませんでした",
                run.failureText(error, "quenlow-admin"));
        }
        await poll();
    }

    async function shareClear() {
        try {
            const output = await cockpit.spawn(["quenlow-admin", "share", "clear"],
                { superuser: "require", err: "message" });
            showAlert("action", "success", output.trim(), "");
        } catch (error) {
            showAlert("action", "danger", "共有する接続の設定を削除できませんでした",
                run.failureText(error, "quenlow-admin"));
        }
        await poll();
    }

    async function refreshService() {
        try {
            const asked = await run.admin(["status", "--json"]);
            const status = asked.values.find(v => v.command === "status");
            if (!status) throw new Error(asked.message || "quenlow-admin が状態を返しませんでした。");
            $("service-answers").textContent = status.answers ? "応答しています" : status.error;
            $("service-answers").className = status.answers ? "quenlow-connected" : "quenlow-failed";
            $("service-port").textContent = String(status.port);
            // The names come from quenlow-admin as they are: a new backend needs no change here.
            const configured = status.configured || {};
            const configuredText = configured.backend
                ? "設定: " + configured.backend + "（" + configured.reason + "）"
                : "設定: " + (configured.error || "-");
            $("service-backend").textContent = status.running
                ? "動作中: " + status.running.backend + "／" + configuredText
                : configuredText;
        } catch (error) {
            $("service-answers").textContent = error.message;
            $("service-answers").className = "quenlow-failed";
        }
        try {
            const units = await run.unitStates(kUnits);
            const missing = units.filter(u => u.LoadState === "not-found");
            const running = units.some(u => ["active", "activating", "reloading"].includes(u.ActiveState));
            if (units.length === 0 || missing.length === units.length) {
                $("service-unit").textContent =
                    "quenlow.socket と quenlow.service がありません。quenlow-server パッケージを確認してください。";
                $("service-start").hidden = $("service-stop").hidden = true;
            } else {
                $("service-unit").textContent = units
                    .map(u => u.Id + ": " + (u.ActiveState === "active" ? "動作中" : "停止中") +
                        "（" + u.ActiveState + " / " + u.SubState + "）")
                    .join("、");
                $("service-start").hidden = running;
                $("service-stop").hidden = !running;
            }
        } catch (error) {
            $("service-unit").textContent = error.message;
            $("service-start").hidden = $("service-stop").hidden = true;
        }
    }

    async function unitAction(verb) {
        try {
            await run.unitAction(verb, kUnits);
        } catch (error) {
            showAlert("action", "danger", error.message, "");
        }
        await refreshService();
        await poll();
    }

    const kOutcomes = {
        connected: "接続しました",
        failed: "失敗しました",
        "hung-up": "切断しました",
        aborted: "中止しました",
        "no-connection": "接続はありませんでした",
    };

    // The facts a record may carry beside entry, user, address and outcome, said in words.
    const kFactWords = {
        line: value => value === "0" ? "ファイル全体" : value + " 行目",
        problem: value => value,
        mode: value => "いまの権限 " + value,
        set: value => "あるべき権限 " + value,
        fingerprint: value => "指紋 " + value,
        unrecorded: value => "ほかに記録しなかった同じ種類の記録 " + value + " 件",
    };

    // A record's cells from quenlow-admin's JSON: its title (the service's record table gives
    // every record one), and what its insertion string names in the column for it.
    function recordCells(record) {
        const fields = record.fields || {};
        const about = ["entry", "name"].includes(record.subject) ? record.text : "";
        const address = fields.peer || (record.subject === "address" ? record.text : "");
        const details = [];
        if (["file", "detail", "text"].includes(record.subject) && record.text) details.push(record.text);
        for (const [name, value] of Object.entries(fields)) {
            if (kFactWords[name]) details.push(kFactWords[name](value));
        }
        const title = document.createElement("div");
        const name = document.createElement("span");
        name.className = "quenlow-record-title";
        name.textContent = record.title || record.meaning || "不明な記録（" + record.id + "）";
        title.appendChild(name);
        // Warnings and errors say what to do: their meaning goes beside the title.
        if (record.type !== "information" && record.title && record.meaning) {
            const meaning = document.createElement("p");
            meaning.className = "quenlow-note quenlow-record-meaning";
            meaning.textContent = record.meaning;
            title.appendChild(meaning);
        }
        // Names a client chose (entry, user) and paths may be long without a place to break.
        const nameCell = (label, text) => {
            const td = cell(label, text);
            td.classList.add("quenlow-name-cell");
            return td;
        };
        return [
            cell("日時", formatTime(record.time)),
            cell("記録", title),
            nameCell("エントリー", about),
            nameCell("ユーザー", fields.user || ""),
            cell("接続元", address),
            cell("結果", fields.outcome ? (kOutcomes[fields.outcome] || fields.outcome) : ""),
            nameCell("詳細", details.join("、")),
        ];
    }

    function formatTime(iso) {
        if (!iso) return "-";
        const time = new Date(iso);
        return isNaN(time) ? iso : time.toLocaleString("ja-JP");
    }

    async function refreshEvents() {
        if (!state.admin) return;
        try {
            const asked = await run.admin(["events", "--json", "--lines", "50"]);
            const read = asked.values.find(v => v.command === "events");
            if (!read || !read.ok) {
                $("events-note").textContent = (read && read.error) || asked.message;
                $("events-body").textContent = "";
                return;
            }
            $("events-note").textContent = read.source === "file"
                ? "イベント ログのファイル " + read.file + " から読んでいます。"
                : "ジャーナルから読んでいます。";
            // The event-log file holds no times: the column is left out rather than all dashes.
            $("events-table").classList.toggle("quenlow-no-times", read.events.every(e => !e.time));
            const body = $("events-body");
            body.textContent = "";
            for (const record of read.events.slice().reverse()) {
                const tr = document.createElement("tr");
                tr.dataset.id = record.id;
                for (const td of recordCells(record)) tr.appendChild(td);
                if (record.type !== "information") tr.classList.add("quenlow-" + record.type);
                body.appendChild(tr);
            }
            if (read.events.length === 0) $("events-note").textContent += "記録はまだありません。";
        } catch (error) {
            $("events-note").textContent = error.message;
        }
    }

    // The secure channel's place: filled when quenlow-admin can give the server's fingerprint,
    // left hidden where the service has none.
    async function refreshSecureChannel() {
        let fingerprint = "";
        try {
            fingerprint = (await cockpit.spawn(["quenlow-admin", "fingerprint"],
                { superuser: "require", err: "ignore" })).trim();
        } catch (error) {
            fingerprint = "";
        }
        $("secure-card").hidden = fingerprint === "";
        if (fingerprint === "") return;
        $("secure-fingerprint").textContent = fingerprint;
        try {
            const asked = await run.admin(["clients", "--json"]);
            const clients = asked.values.find(v => v.command === "clients");
            if (!clients || !clients.ok) throw new Error(asked.message);
            $("secure-mode").textContent = clients.mode === "approved"
                ? "承認したクライアントだけを受け付けます（quenlow.conf: clients = approved）。"
                : clients.mode === "open"
                    ? "承認していないクライアントも受け付けます（quenlow.conf: clients = open）。"
                    : clients.config_error;
            const waiting = $("waiting-body");
            waiting.textContent = "";
            for (const attempt of clients.attempts) {
                if (clients.approved.some(a => a.fingerprint === attempt.fingerprint)) continue;
                const tr = document.createElement("tr");
                tr.dataset.fingerprint = attempt.fingerprint;
                tr.appendChild(cell("指紋", quenlowCode(attempt.fingerprint)));
                tr.appendChild(cell("接続元", attempt.address));
                tr.appendChild(cell("最後の接続", formatTime(attempt.last)));
                tr.appendChild(cell("操作", button("承認", "secondary",
                    () => clientCommand("approve", attempt.fingerprint))));
                waiting.appendChild(tr);
            }
            const approved = $("approved-body");
            approved.textContent = "";
            for (const client of clients.approved) {
                const tr = document.createElement("tr");
                tr.dataset.fingerprint = client.fingerprint;
                tr.appendChild(cell("指紋", quenlowCode(client.fingerprint)));
                tr.appendChild(cell("承認した日時", formatTime(client.approved_at)));
                tr.appendChild(cell("操作", button("承認を取り消す", "secondary",
                    () => confirmRevoke(client.fingerprint))));
                approved.appendChild(tr);
            }
            for (const body of [waiting, approved]) {
                if (body.children.length > 0) continue;
                const tr = document.createElement("tr");
                const td = document.createElement("td");
                td.colSpan = 4;
                td.textContent = "ありません";
                tr.appendChild(td);
                body.appendChild(tr);
            }
        } catch (error) {
            $("secure-mode").textContent = error.message;
        }
    }

    function quenlowCode(text) {
        const code = document.createElement("code");
        code.className = "quenlow-fingerprint";
        code.textContent = text;
        return code;
    }

    function confirmRevoke(fingerprint) {
        const dialog = $("revoke-dialog");
        $("revoke-fingerprint").textContent = fingerprint;
        dialog.dataset.fingerprint = fingerprint;
        dialog.hidden = false;
        $("revoke-cancel").focus();
    }

    function closeRevokeDialog() {
        $("revoke-dialog").hidden = true;
    }

    async function clientCommand(verb, fingerprint) {
        try {
            const output = await cockpit.spawn(["quenlow-admin", "clients", verb, "--", fingerprint],
                { superuser: "require", err: "message" });
            showAlert("action", "success", output.trim(), "");
        } catch (error) {
            showAlert("action", "danger", verb === "approve" ? "承認できませんでした" : "承認を取り消せませんでした",
                run.failureText(error, "quenlow-admin"));
        }
        await refreshSecureChannel();
    }

    async function refreshAdmin() {
        if (!state.admin) return;
        await refreshService();
        await refreshEvents();
        await refreshSecureChannel();
    }

    function watchPermission() {
        const permission = cockpit.permission({ admin: true });
        const apply = () => {
            if (permission.allowed === null) return;
            state.admin = permission.allowed;
            $("admin-area").hidden = !state.admin;
            $("admin-locked").hidden = state.admin;
            if (state.admin) refreshAdmin();
        };
        permission.addEventListener("changed", apply);
        apply();
    }

    document.addEventListener("DOMContentLoaded", () => {
        $("hangup-button").addEventListener("click", hangUp);
        $("dial-form").addEventListener("submit", startDial);
        $("dial-cancel").addEventListener("click", closeDial);
        $("dial-close").addEventListener("click", closeDial);
        $("share-form").addEventListener("submit", shareSet);
        $("share-clear").addEventListener("click", shareClear);
        $("events-reload").addEventListener("click", refreshEvents);
        $("service-start").addEventListener("click", () => unitAction("start"));
        $("service-stop").addEventListener("click", () => unitAction("stop"));
        $("revoke-cancel").addEventListener("click", closeRevokeDialog);
        $("revoke-confirm").addEventListener("click", () => {
            const fingerprint = $("revoke-dialog").dataset.fingerprint;
            closeRevokeDialog();
            clientCommand("revoke", fingerprint);
        });
        $("revoke-dialog").addEventListener("keydown", event => {
            if (event.key === "Escape") closeRevokeDialog();
        });
        renderEntries();
        poll();
        window.setInterval(poll, kPollMs);
        window.setInterval(refreshAdmin, kAdminPollMs);
        watchPermission();
        // Errors of the page's own code are shown too, never a blank page.
        window.addEventListener("unhandledrejection", event => {
            showAlert("page", "danger", "ページでエラーが起きました",
                String(event.reason && event.reason.message ? event.reason.message : event.reason));
        });
    });
}());
