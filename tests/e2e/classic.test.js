// pumpwise-classic in the browser: sign up, add a stop, see it on the dashboard.
// The program always listens on port 8081 (ctest runs this with the lock "port_8081").
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const h = require('./helpers');

const baseURL = 'http://127.0.0.1:8081';

function classicBinary() {
  if (process.env.PUMPWISE_BIN) return path.join(path.dirname(process.env.PUMPWISE_BIN), 'pumpwise-classic');
  return path.join(h.repoRoot, 'build', 'pumpwise-classic');
}

function portOpen(port) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let child;
let dir;
let output = '';
let browser;

before(async () => {
  const bin = classicBinary();
  if (!fs.existsSync(bin)) throw new Error(`server binary not found: ${bin}`);
  for (let i = 0; i < 300 && (await portOpen(8081)); i++) await sleep(100);
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pumpwise-classic-e2e-'));
  fs.cpSync(path.join(h.repoRoot, 'templates'), path.join(dir, 'templates'), { recursive: true });
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (!k.startsWith('PUMPWISE_') && !k.startsWith('DB_') && k !== 'ENV') env[k] = v;
  }
  child = h.spawnTied(bin, dir, env);
  child.stdout.on('data', (c) => { output += c; });
  child.stderr.on('data', (c) => { output += c; });
  for (let i = 0; i < 200 && !(await portOpen(8081)); i++) {
    if (child.exitCode !== null) throw new Error(`pumpwise-classic exited early:\n${output}`);
    await sleep(100);
  }
  browser = await h.launchBrowser();
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  if (child && child.exitCode === null) {
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await exited;
  }
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

test('sign up, add a fuel stop and see it on the dashboard', { timeout: 60_000 }, async () => {
  const context = await browser.newContext({ baseURL });
  context.setDefaultTimeout(10_000);
  await h.routeOutside(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err.message));

  await page.goto('/register');
  await page.fill('#username', 'classicdriver');
  await page.fill('#email', 'classic@example.com');
  await page.fill('#password', 'secret1');
  await page.fill('#confirm_password', 'secret1');
  await page.selectOption('#base_currency', 'SEK');
  await Promise.all([page.waitForURL('**/dashboard'), page.click('button[type=submit]')]);
  assert.match(await page.textContent('body'), /No fuel stops yet/);

  await page.click('a[href="/add"] >> nth=0');
  await page.waitForURL('**/add');
  await page.fill('#date', '2024-03-01');
  await page.fill('#station_name', 'Circle <K>');
  await page.fill('#liters', '40');
  await page.fill('#price_per_l', '18.5');
  assert.equal(await page.inputValue('#total_price'), '740.00');
  await page.selectOption('#currency', 'SEK');
  await Promise.all([page.waitForURL('**/dashboard'), page.click('#fuel-stop-form button[type=submit]')]);

  const row = page.locator('#fuel-stops tbody tr').first();
  assert.match(await row.textContent(), /Mar 01, 2024/);
  assert.match(await row.textContent(), /Circle <K>/);
  assert.match(await row.textContent(), /740\.00 kr/);
  assert.equal((await page.textContent('#total-stops')).trim(), '1');
  assert.deepEqual(errors, []);
  await page.screenshot({ path: path.join(h.artifactsDir(), 'classic-dashboard.png') });
  await context.close();
});
