// The Quenlow Cockpit page in a real browser: Debian's chromium, headless, driven over the
// DevTools protocol (puppeteer-core), against cockpit-ws started here on a loopback port with a
// local session, and the real QuenlowS on the sample phonebook. Writes screenshots at phone and
// desktop width into the output folder.
//
// Environment: QUENLOW_SOURCE_DIR (the source tree), QUENLOWS, QUENLOWCTL, QUENLOW_ADMIN (the
// built programs), QUENLOW_SHOTS (where the screenshots go), CHROMIUM, COCKPIT_WS.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const env = name => {
    const value = process.env[name];
    if (!value) throw new Error(`${name} is not set`);
    return value;
};
const sourceDir = env("QUENLOW_SOURCE_DIR");
const programs = { service: env("QUENLOWS"), ctl: env("QUENLOWCTL"), admin: env("QUENLOW_ADMIN") };
const shotsDir = env("QUENLOW_SHOTS");
const chromiumPath = env("CHROMIUM");
const cockpitWs = env("COCKPIT_WS");

// Each wait is bounded: the status poll runs every 5 s, a sample dial takes about 3 s.
const kStepLimitMs = 15000;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "quenlow-cockpit-"));
const children = [];
let browser = null;

function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.once("error", reject);
        server.listen(0, "127.0.0.1", () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

function start(name, argv, environment) {
    const log = fs.openSync(path.join(scratch, `${name}.log`), "a");
    const child = spawn(argv[0], argv.slice(1), {
        env: environment, stdio: ["ignore", log, log], detached: false,
    });
    child.quenlowName = name;
    children.push(child);
    return child;
}

async function stop(child) {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const ended = new Promise(resolve => child.once("exit", resolve));
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await ended;
    clearTimeout(timer);
}

async function waitFor(what, check, limitMs = kStepLimitMs) {
    const deadline = Date.now() + limitMs;
    for (;;) {
        if (await check()) return;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await new Promise(resolve => setTimeout(resolve, 100));
    }
}

function portAnswers(port) {
    return new Promise(resolve => {
        const socket = net.connect(port, "127.0.0.1");
        socket.once("connect", () => { socket.destroy(); resolve(true); });
        socket.once("error", () => resolve(false));
    });
}

function log(text) {
    process.stdout.write(`[cockpit test] ${text}\n`);
}

// ---- the machine under test: QuenlowS, cockpit-ws with the page, a home for the user ----

const servicePort = await freePort();
const cockpitPort = await freePort();
const home = path.join(scratch, "home");
const root = path.join(scratch, "root");
// A path with no place to break a line but its hyphens: the service card must still keep to a
// phone's screen.
const phonebook = path.join(scratch, "phonebooks_kept_for_the_dialup_gateway", "phonebook.pbk");
const eventLog = path.join(scratch, "events.log");
// 252 bytes in Shift-JIS: more than the 243 a request leaves for a name, while the service lists
// it (256 characters at most).
const kLongEntry = "長すぎる名前".repeat(21);
// 230 bytes: fits a request alone, but not with a user name and a password.
const kNearlyFullEntry = "N".repeat(230);
fs.mkdirSync(home);
fs.mkdirSync(path.join(root, "var/lib/quenlow"), { recursive: true });
fs.mkdirSync(path.dirname(phonebook));
fs.writeFileSync(phonebook, fs.readFileSync(path.join(sourceDir, "samples/phonebook.pbk"), "utf8") +
    `\n[${kLongEntry}]\nStepMs=200\n\n[${kNearlyFullEntry}]\nStepMs=200\n`);
fs.chmodSync(phonebook, 0o600);
// Approved clients only: a TLS client that is not approved leaves a ClientNotApproved record
// (loopback's plain channel, which the page uses, stays open to local users).
fs.mkdirSync(path.join(root, "etc/quenlow"), { recursive: true });
fs.writeFileSync(path.join(root, "etc/quenlow/quenlow.conf"), "clients = approved\n");
fs.copyFileSync(path.join(sourceDir, "samples/machine.reg"), path.join(root, "var/lib/quenlow/machine.reg"));
// A client the secure channel refused, as the service records it: the page offers to approve it.
const kWaitingClient = "SHA256:" + "Q".repeat(43);
fs.writeFileSync(path.join(root, "var/lib/quenlow/client-attempts"),
    `${kWaitingClient}\t192.168.1.20\t2026-12-14T19:00:00Z\t2026-12-14T19:05:00Z\n`);
// Cockpit finds packages in XDG_DATA_DIRS/cockpit: the page straight from the source tree.
fs.mkdirSync(path.join(scratch, "share/cockpit"), { recursive: true });
fs.symlinkSync(path.join(sourceDir, "cockpit"), path.join(scratch, "share/cockpit/quenlow"));

const quenlowEnv = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_DATA_HOME: path.join(home, ".local/share"),
    QUENLOW_PORT: String(servicePort),
    QUENLOW_ROOT: root,
    QUENLOW_PHONEBOOK: phonebook,
    QUENLOW_EVENT_LOG: eventLog,
};
const cockpitEnv = {
    ...quenlowEnv,
    XDG_DATA_DIRS: `${path.join(scratch, "share")}:/usr/local/share:/usr/share`,
    PATH: [path.dirname(programs.ctl), path.dirname(programs.admin), process.env.PATH].join(":"),
    LANG: "ja_JP.UTF-8",
};

let service = null;
async function startService() {
    service = start("quenlows", [programs.service], quenlowEnv);
    await waitFor("QuenlowS to listen", () => portAnswers(servicePort));
}

const steps = [];
function step(name, body) { steps.push({ name, body }); }

// ---- the page ----

let page = null;
let frame = null;

const kEntries = ["本社 ISP", "Office ISP", "モバイル回線 (低速)", "Locked Account", "Busy Line",
    kLongEntry, kNearlyFullEntry];

async function rows() {
    return frame.$$eval("#entries-body tr", trs => trs.map(tr => ({
        entry: tr.dataset.entry,
        shared: tr.querySelector(".quenlow-shared") !== null,
        dialed: tr.querySelector(".quenlow-dialed") !== null,
        connect: tr.querySelector(".quenlow-connect") !== null,
        problem: (tr.querySelector(".quenlow-row-problem") || {}).textContent || "",
    })));
}

// The line's state, said once for all entries.
async function lineStatus() {
    return frame.$eval("#line-status", s => s.textContent);
}

// The records as shown: each cell's text by its column, the title on its own.
async function recordRows() {
    return frame.$$eval("#events-body tr", trs => trs.map(tr => {
        const row = Object.fromEntries([...tr.children].map(td => [td.dataset.label, td.textContent]));
        row.title = (tr.querySelector(".quenlow-record-title") || {}).textContent || "";
        return row;
    }));
}

async function alertTexts() {
    return frame.$$eval("#page-alerts .pf-c-alert, #dial-alerts .pf-c-alert", alerts => alerts.map(a => a.textContent));
}

async function openDialFor(entry) {
    // The user name field has the focus as soon as the form opens, not once the stored settings
    // were read: by then a person may be typing elsewhere, and keys must not change fields.
    const focused = await frame.$$eval("#entries-body tr", (trs, name) => {
        const row = trs.find(tr => tr.dataset.entry === name);
        row.querySelector(".quenlow-connect").click();
        return document.activeElement.id;
    }, entry);
    assertEqual(focused, "dial-user", "the field focused when the form opens");
    await frame.waitForSelector("#dial-form:not([hidden])", { timeout: kStepLimitMs });
}

async function fill(selector, text) {
    await frame.$eval(selector, input => { input.value = ""; });
    if (text) await frame.type(selector, text);
}

// A screenshot of the shell with the page; `showing` is scrolled into view once the width is set.
async function shoot(name, width, height, showing) {
    await page.setViewport({ width, height, deviceScaleFactor: 1 });
    await new Promise(resolve => setTimeout(resolve, 400));
    if (showing) await frame.$eval(showing, element => element.scrollIntoView({ block: "start" }));
    const file = path.join(shotsDir, `${name}.png`);
    await page.screenshot({ path: file });
    log(`screenshot ${file}`);
}

step("the page is in Cockpit's navigation and lists the entries, the shared one marked", async () => {
    await page.goto(`http://127.0.0.1:${cockpitPort}/quenlow`, { waitUntil: "load" });
    const iframe = await page.waitForSelector('iframe[name="cockpit1:localhost/quenlow"]', { timeout: kStepLimitMs });
    frame = await iframe.contentFrame();
    await waitFor("the navigation label", async () =>
        (await page.$$eval("#host-apps a", links => links.map(a => a.textContent))).some(t => t.includes("ダイヤルアップ接続")));
    await waitFor("the entries", async () => (await rows()).length === kEntries.length);
    const listed = await rows();
    assertEqual(listed.map(r => r.entry), kEntries, "entries");
    assertEqual(listed.filter(r => r.shared).map(r => r.entry), ["本社 ISP"], "shared entry");
    await waitFor("the line's state", async () => (await lineStatus()) === "切断しています");
});

step("an entry whose name no request can carry is that row's problem only, said in the row", async () => {
    const listed = await rows();
    assertEqual(listed.filter(r => !r.connect).map(r => r.entry), [kLongEntry], "rows without 接続");
    const problem = listed.find(r => r.entry === kLongEntry).problem;
    assert(problem.includes("名前が長すぎる"), `the row says why: ${problem}`);
    // The line's state came from a poll that listed the long name too, and nothing failed.
    assertEqual(await alertTexts(), [], "alerts");
});

step("a dial streams its lines, ends connected, and stores the credentials", async () => {
    await openDialFor("本社 ISP");
    await fill("#dial-user", "yamada");
    await fill("#dial-password", "himitsu");
    await frame.click("#dial-save");
    await frame.click("#dial-start");
    // Streaming: some lines are there while the outcome is not yet.
    await waitFor("a first progress line before the end", async () =>
        frame.$eval("#dial-progress", p => p.querySelectorAll("li").length >= 1 &&
            document.getElementById("dial-outcome").textContent === ""), kStepLimitMs);
    await waitFor("the outcome", async () =>
        (await frame.$eval("#dial-outcome", o => o.textContent)) !== "");
    assertEqual(await frame.$eval("#dial-outcome", o => o.textContent), "接続完了", "outcome");
    const lines = await frame.$$eval("#dial-lines li", lis => lis.map(li => li.textContent));
    assertEqual(lines[0], "通信ポートがオープンされようとしています", "first line");
    assertEqual(lines[lines.length - 1], "正常に接続しました", "last line");
    const stored = spawnSync(programs.ctl, ["--json", "stored", "本社 ISP"], { env: quenlowEnv, encoding: "utf8" });
    const answer = JSON.parse(stored.stdout);
    assertEqual([answer.user, answer.password_stored], ["yamada", true], "stored credentials");
    assert(!stored.stdout.includes("himitsu"), "the password is never shown");
});

step("the line's state follows, and the row this page dialed is marked", async () => {
    await waitFor("the line connected", async () => (await lineStatus()) === "接続しています");
    assertEqual((await rows()).filter(r => r.dialed).map(r => r.entry), ["本社 ISP"], "the dialed row");
    await shoot("desktop-connected", 1280, 900, "#entries-card");
    await shoot("phone-connected", 390, 844, "#entries-card");
    await page.setViewport({ width: 1280, height: 900 });
});

step("the stored user name is offered again", async () => {
    await openDialFor("本社 ISP");
    await waitFor("the stored user name", async () =>
        (await frame.$eval("#dial-user", i => i.value)) === "yamada");
    assert(!(await frame.$eval("#dial-password-helper", h => h.hidden)), "stored password said");
    await frame.click("#dial-cancel");
});

step("Disconnect hangs up, and nothing can be dialed while it does", async () => {
    // Checked in the click's own task: the page's hang-up holds the service at once.
    const heldAtOnce = await frame.evaluate(() => {
        document.getElementById("hangup-button").click();
        return [...document.querySelectorAll(".quenlow-connect, #dial-start")].every(b => b.disabled);
    });
    assert(heldAtOnce, "接続 is disabled while the page hangs up");
    await waitFor("the hang-up reply", async () => (await alertTexts()).some(t => t.includes("切断しました")));
    await waitFor("the line down", async () => (await lineStatus()) === "切断しています");
    assertEqual((await rows()).filter(r => r.dialed).length, 0, "rows marked dialed");
    await waitFor("接続 again", async () =>
        frame.$$eval(".quenlow-connect", bs => bs.every(b => !b.disabled)));
});

step("a wrong password shows the failure text", async () => {
    await openDialFor("Locked Account");
    await fill("#dial-user", "locked");
    await fill("#dial-password", "wrong");
    await frame.click("#dial-start");
    await waitFor("the outcome", async () =>
        (await frame.$eval("#dial-outcome", o => o.textContent)) !== "");
    assertEqual(await frame.$eval("#dial-outcome", o => o.textContent), "接続失敗", "outcome");
    const lines = await frame.$$eval("#dial-lines li", lis => lis.map(li => li.textContent));
    assert(lines.some(l => l.includes("認証")), `an authentication failure among ${lines.join(" / ")}`);
    await waitFor("the failure alert", async () => (await alertTexts()).some(t => t.includes("接続できませんでした")));
    await shoot("phone-wrong-password", 390, 844, "#dial-card");
    await page.setViewport({ width: 1280, height: 900 });
    await frame.click("#dial-close");
});

step("a dial too long for a request says so, once", async () => {
    await openDialFor(kNearlyFullEntry);
    await fill("#dial-user", "yamada.taro");  // 230 + 11 + 7 bytes: 5 more than the 243
    await fill("#dial-password", "himitsu");
    await frame.click("#dial-start");
    await waitFor("the failure alert", async () => (await alertTexts()).some(t => t.includes("243 バイト")));
    const card = await frame.$eval("#dial-card", c => c.innerText);
    assertEqual(card.split("接続できませんでした").length - 1, 1, `times the card says it failed in: ${card}`);
    await frame.click("#dial-close");
});

step("the administrator view shows the service and the audit records", async () => {
    // A TLS client this service has not approved: a record quenlow-admin knows by the service's
    // own record table, its address where addresses go.
    spawnSync(programs.ctl, ["--tls", "--accept-new", "-s", "127.0.0.1", "probe"], { env: quenlowEnv });
    await frame.waitForSelector("#admin-area:not([hidden])", { timeout: kStepLimitMs });
    await waitFor("the service state", async () =>
        (await frame.$eval("#service-answers", d => d.textContent)) === "応答しています");
    assertEqual(await frame.$eval("#service-port", d => d.textContent), String(servicePort), "port");
    const backend = await frame.$eval("#service-backend", d => d.textContent);
    assert(backend.startsWith("動作中: simulated／設定: simulated（QUENLOW_PHONEBOOK が指す電話帳 "),
        `the running and the configured backend: ${backend}`);
    const unit = await frame.$eval("#service-unit", d => d.textContent);
    assert(unit.includes("systemd") || unit.includes("動作中") || unit.includes("停止中") || unit.includes("quenlow.service"),
        `the unit line says something plain: ${unit}`);
    let reloaded = 0;
    await waitFor("the audit records", async () => {
        // 更新 now and then, not on every look: each runs quenlow-admin.
        if (Date.now() - reloaded > 2000) {
            reloaded = Date.now();
            await frame.click("#events-reload");
        }
        const records = await recordRows();
        return records.some(r => r.title === "ダイヤル終了" && r["ユーザー"] === "yamada" && r["結果"] === "接続しました") &&
            records.some(r => r.title === "ダイヤル終了" && r["ユーザー"] === "locked" && r["結果"] === "失敗しました") &&
            records.some(r => r.title === "切断要求" && r["接続元"] === "127.0.0.1") &&
            records.some(r => r.title === "承認していないクライアント");
    });
    const records = await recordRows();
    const refused = records.find(r => r.title === "承認していないクライアント");
    assertEqual([refused["接続元"], refused["エントリー"]], ["127.0.0.1", ""], "the refusal's address and entry");
    assert(refused["記録"].includes("quenlow-admin clients approve"), `the refusal says what to do: ${refused["記録"]}`);
    const bare = records.filter(r => !r.title || r.title.startsWith("0x") || r.title.startsWith("不明"));
    assertEqual(bare, [], "records shown without a title");
    await shoot("desktop-records", 1280, 900, "#events-card");
    assert(await frame.$eval("#secure-card", c => c.hidden) || (await frame.$eval("#secure-fingerprint", c => c.textContent)) !== "",
        "the secure channel's place is hidden or filled");
});

step("the administrator sees the server fingerprint and approves and revokes a waiting client", async () => {
    await frame.waitForSelector("#secure-card:not([hidden])", { timeout: kStepLimitMs });
    const expected = spawnSync(programs.admin, ["fingerprint"], { env: quenlowEnv, encoding: "utf8" });
    assertEqual(await frame.$eval("#secure-fingerprint", c => c.textContent), expected.stdout.trim(), "fingerprint");
    const fingerprints = body => frame.$$eval(`#${body} tr`, trs => trs.map(tr => tr.dataset.fingerprint));
    await waitFor("the waiting client", async () => (await fingerprints("waiting-body")).includes(kWaitingClient));
    await frame.$eval(`#waiting-body tr[data-fingerprint="${kWaitingClient}"] button`, b => b.click());
    await waitFor("the client approved", async () =>
        (await fingerprints("approved-body")).includes(kWaitingClient) &&
        !(await fingerprints("waiting-body")).includes(kWaitingClient));
    await shoot("desktop-secure-channel", 1280, 900, "#secure-card");
    // Revoking asks first; cancelled, nothing changes.
    const approvedNow = () => JSON.parse(spawnSync(programs.admin, ["clients", "--json"],
        { env: quenlowEnv, encoding: "utf8" }).stdout).approved.map(a => a.fingerprint);
    const revoke = () => frame.$eval(`#approved-body tr[data-fingerprint="${kWaitingClient}"] button`, b => b.click());
    await revoke();
    await frame.waitForSelector("#revoke-dialog:not([hidden])", { timeout: kStepLimitMs });
    assertEqual(await frame.$eval("#revoke-fingerprint", c => c.textContent), kWaitingClient, "the client asked about");
    assert(approvedNow().includes(kWaitingClient), "still approved while the page asks");
    await shoot("phone-revoke-confirmation", 390, 844);
    await page.setViewport({ width: 1280, height: 900 });
    await frame.click("#revoke-cancel");
    await frame.waitForSelector("#revoke-dialog[hidden]", { timeout: kStepLimitMs });
    assert(approvedNow().includes(kWaitingClient), "still approved after キャンセル");
    await revoke();
    await frame.waitForSelector("#revoke-dialog:not([hidden])", { timeout: kStepLimitMs });
    await frame.click("#revoke-confirm");
    await waitFor("the approval revoked", async () => !(await fingerprints("approved-body")).includes(kWaitingClient));
});

step("the administrator marks the shared entry", async () => {
    await frame.select("#share-entry", "Office ISP");
    await frame.click("#share-set");
    await waitFor("the confirmation", async () => (await alertTexts()).some(t => t.includes("「Office ISP」")));
    await waitFor("the shared mark to move", async () =>
        (await rows()).filter(r => r.shared).map(r => r.entry).join() === "Office ISP");
    await shoot("desktop-admin", 1280, 900, "#admin-area");
});

step("the page says plainly when the service is gone and recovers when it is back", async () => {
    await stop(service);
    await waitFor("the error", async () => (await alertTexts()).some(t => t.includes("エントリーを取得できません")));
    await shoot("phone-service-down", 390, 844, "#page-alerts");
    await page.setViewport({ width: 1280, height: 900 });
    await startService();
    await waitFor("the alert to clear", async () =>
        !(await alertTexts()).some(t => t.includes("エントリーを取得できません")));
    await waitFor("the entries and the line", async () => (await rows()).length === kEntries.length &&
        (await lineStatus()) === "切断しています");
});

step("the whole page at phone and desktop width", async () => {
    const standalone = await browser.newPage();
    for (const [name, width] of [["phone-full", 390], ["desktop-full", 1280]]) {
        await standalone.setViewport({ width, height: 900 });
        await standalone.goto(`http://127.0.0.1:${cockpitPort}/cockpit/@localhost/quenlow/index.html`, { waitUntil: "load" });
        await standalone.waitForFunction(() => document.querySelectorAll("#entries-body tr").length > 0 &&
            !document.getElementById("admin-area").hidden, { timeout: kStepLimitMs });
        await standalone.waitForFunction(() => document.querySelectorAll("#events-body tr").length > 0,
            { timeout: kStepLimitMs });
        // The page scrolls inside its main area, so each element is measured, not the document.
        const beyond = await standalone.evaluate(() => [...document.querySelectorAll("#quenlow-page *")]
            .filter(e => e.getClientRects().length > 0 && e.getBoundingClientRect().right > window.innerWidth + 0.5)
            .map(e => `${e.tagName.toLowerCase()}#${e.id}.${e.className}`).slice(0, 5));
        assertEqual(beyond, [], `${name}: elements beyond the screen's right edge`);
        const heading = await standalone.evaluate(() => document.querySelector("h1").getBoundingClientRect().left);
        assert(heading >= 8, `${name}: the heading keeps off the screen's edge (${heading} px)`);
        // The page scrolls inside its main area: a window as tall as that shows all of it.
        const height = await standalone.evaluate(() => document.getElementById("quenlow-page").scrollHeight);
        await standalone.setViewport({ width, height: Math.min(Math.max(height, 900), 6000) });
        await new Promise(resolve => setTimeout(resolve, 300));
        const file = path.join(shotsDir, `${name}.png`);
        await standalone.screenshot({ path: file });
        log(`screenshot ${file}`);
    }
    await standalone.close();
});

function assert(condition, what) {
    if (!condition) throw new Error(`not so: ${what}`);
}

function assertEqual(actual, expected, what) {
    const a = JSON.stringify(actual);
    const e = JSON.stringify(expected);
    if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

// ---- run ----

let failed = false;
const pageErrors = [];
try {
    fs.mkdirSync(shotsDir, { recursive: true });
    // A failure's picture from an earlier run must not be taken for this one's.
    fs.rmSync(path.join(shotsDir, "failure.png"), { force: true });
    await startService();
    start("cockpit-ws", [cockpitWs, "--no-tls", "--local-session=cockpit-bridge", "-a", "127.0.0.1",
        "-p", String(cockpitPort)], cockpitEnv);
    await waitFor("cockpit-ws to listen", () => portAnswers(cockpitPort));
    browser = await puppeteer.launch({
        executablePath: chromiumPath,
        headless: true,
        userDataDir: path.join(scratch, "chromium"),
        args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--lang=ja-JP"],
    });
    page = await browser.newPage();
    page.on("pageerror", error => pageErrors.push(String(error)));
    await page.setViewport({ width: 1280, height: 900 });
    for (const { name, body } of steps) {
        const began = Date.now();
        try {
            await body();
            log(`ok: ${name} (${Date.now() - began} ms)`);
        } catch (error) {
            failed = true;
            log(`FAILED: ${name}: ${error.message}`);
            if (page) await page.screenshot({ path: path.join(shotsDir, "failure.png") }).catch(() => {});
            break;
        }
    }
    if (pageErrors.length > 0) {
        failed = true;
        log(`FAILED: the page raised errors: ${pageErrors.join(" / ")}`);
    }
} catch (error) {
    failed = true;
    log(`FAILED: setting up: ${error.stack || error}`);
} finally {
    if (browser) await browser.close().catch(() => {});
    for (const child of children.reverse()) await stop(child);
    if (failed) {
        for (const name of ["quenlows", "cockpit-ws"]) {
            const file = path.join(scratch, `${name}.log`);
            if (fs.existsSync(file)) log(`${name} said:\n${fs.readFileSync(file, "utf8")}`);
        }
    }
    fs.rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
