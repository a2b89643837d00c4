// Shared pieces of the browser tests: start the real server in a scratch
// directory, drive Debian's chromium through playwright-core, answer the CDN
// with the files of the pinned npm package, and a few user journeys.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const repoRoot = path.resolve(__dirname, '..', '..');
const tablerVersion = '1.0.0-beta17';
const tablerDir = path.join(__dirname, 'node_modules', '@tabler', 'core');

// Every wait of a test is bounded; a hung page must fail, not stall the run.
const actionTimeoutMs = 10_000;
const serverStartTimeoutMs = 20_000;

function serverBinary() {
  return process.env.PUMPWISE_BIN || path.join(repoRoot, 'build', 'pumpwise');
}

function artifactsDir() {
  const dir = process.env.PUMPWISE_ARTIFACTS_DIR || path.join(repoRoot, 'build-test', 'e2e-artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function waitUntilServing(baseURL, child, log) {
  const deadline = Date.now() + serverStartTimeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`pumpwise exited early (${child.exitCode ?? child.signalCode}):\n${log()}`);
    }
    try {
      const res = await fetch(`${baseURL}/login`, { redirect: 'manual' });
      if (res.status > 0) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error(`pumpwise did not answer within ${serverStartTimeoutMs} ms:\n${log()}`);
}

// The environment of the server, without anything that could steer its
// configuration or database away from the scratch directory.
function cleanEnv(configPath) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (k.startsWith('PUMPWISE_') || k.startsWith('DB_') || k === 'ENV') continue;
    env[k] = v;
  }
  env.PUMPWISE_CONFIG_PATH = configPath;
  return env;
}

const reaperScript = path.join(__dirname, '..', 'blackbox', 'reaper.sh');
let reaper;

// Starts `bin` in `dir` tied to this process: setpriv arms SIGKILL for when
// we end, however that happens, and the reaper (in a session of its own, fed
// until we are gone) then removes `dir`.
function spawnTied(bin, dir, env) {
  const child = spawn('setpriv', ['--pdeathsig', 'KILL', '--', bin], {
    cwd: dir,
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  if (!reaper) {
    reaper = spawn('sh', [reaperScript], { stdio: ['pipe', 'ignore', 'ignore'], detached: true });
    reaper.unref();
    reaper.stdin.unref();
    reaper.stdin.on('error', () => {});
  }
  if (child.pid) reaper.stdin.write(`${child.pid} ${dir}\n`);
  return child;
}

// Starts the real server on a free loopback port with a fresh working
// directory. Returns { baseURL, port, dir, pid, output(), stop() }.
async function startServer() {
  const bin = serverBinary();
  if (!fs.existsSync(bin)) throw new Error(`server binary not found: ${bin} (build it first)`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pumpwise-e2e-'));
  const port = await freePort();
  const configPath = path.join(dir, 'config.yaml');
  fs.writeFileSync(configPath, `server:\n  host: 127.0.0.1\n  port: ${port}\n`);
  const staticDir = path.join(repoRoot, 'static');
  if (fs.existsSync(staticDir)) fs.cpSync(staticDir, path.join(dir, 'static'), { recursive: true });

  let output = '';
  const child = spawnTied(bin, dir, cleanEnv(configPath));
  const keep = (chunk) => {
    output += chunk.toString();
    if (output.length > 200_000) output = output.slice(-100_000);
  };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);

  const baseURL = `http://127.0.0.1:${port}`;
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      process.kill(child.pid, 'SIGTERM');
      const done = await Promise.race([exited.then(() => true), sleep(3000).then(() => false)]);
      if (!done) {
        process.kill(child.pid, 'SIGKILL');
        await exited;
      }
    }
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    await waitUntilServing(baseURL, child, () => output);
  } catch (err) {
    await stop();
    throw err;
  }
  return { baseURL, port, dir, pid: child.pid, output: () => output, stop };
}

function chromiumPath() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error('chromium not found on PATH (scripts/install-deps installs it)');
}

async function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath(), headless: true, timeout: 30_000 });
}

const contentTypes = { '.css': 'text/css', '.js': 'application/javascript', '.map': 'application/json' };

// Answers requests for the pinned UI kit from the npm package, byte for byte,
// so subresource integrity checks see exactly the published files. Any other
// request that leaves the machine is refused: there is no internet here.
async function routeOutside(context) {
  const marker = `@tabler/core@${tablerVersion}/`;
  await context.route(
    (url) => url.hostname !== '127.0.0.1' && url.hostname !== 'localhost',
    async (route) => {
      const url = new URL(route.request().url());
      const at = url.pathname.indexOf(marker);
      if (at < 0) return route.abort('internetdisconnected');
      const rel = path.normalize(url.pathname.slice(at + marker.length));
      const file = path.join(tablerDir, rel);
      if (!file.startsWith(tablerDir + path.sep) || !fs.existsSync(file)) {
        return route.fulfill({ status: 404, body: 'not found' });
      }
      return route.fulfill({
        status: 200,
        headers: {
          'content-type': contentTypes[path.extname(file)] || 'application/octet-stream',
          'access-control-allow-origin': '*',
        },
        body: fs.readFileSync(file),
      });
    },
  );
}

// Starts a server and a browser page wired to it. Returns
// { server, browser, context, page, baseURL, errors, close() }; `errors`
// collects uncaught page errors so a test can assert the scripts ran cleanly.
async function startApp() {
  const server = await startServer();
  let browser;
  try {
    browser = await launchBrowser();
  } catch (err) {
    await server.stop();
    throw err;
  }
  const context = await browser.newContext({ baseURL: server.baseURL });
  context.setDefaultTimeout(actionTimeoutMs);
  context.setDefaultNavigationTimeout(actionTimeoutMs);
  await routeOutside(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err.message));
  const close = async () => {
    await browser.close().catch(() => {});
    await server.stop();
  };
  return { server, browser, context, page, baseURL: server.baseURL, errors, close };
}

let userCounter = 0;

// A fresh user; `overrides` may change any field.
function newUser(overrides = {}) {
  userCounter += 1;
  const tag = `${process.pid}${userCounter}`;
  return {
    username: `driver${tag}`,
    email: `driver${tag}@example.com`,
    password: 'secret-pass-1',
    baseCurrency: 'EUR',
    ...overrides,
  };
}

// Fills and posts the registration form; leaves the page where the server sent it.
async function register(page, user) {
  await page.goto('/register');
  await page.fill('input[name="username"]', user.username);
  await page.fill('input[name="email"]', user.email);
  await page.fill('input[name="password"]', user.password);
  await page.fill('input[name="confirm_password"]', user.confirmPassword ?? user.password);
  await page.selectOption('select[name="base_currency"]', user.baseCurrency);
  await Promise.all([page.waitForNavigation(), page.click('button[type="submit"]')]);
}

// Fills and posts the sign-in form; leaves the page where the server sent it.
async function login(page, user) {
  await page.goto('/login');
  await page.fill('input[name="username"]', user.username);
  await page.fill('input[name="password"]', user.password);
  await Promise.all([page.waitForNavigation(), page.click('button[type="submit"]')]);
}

// Registers a fresh user through the forms and signs in; ends on the dashboard.
async function registerAndLogin(page, overrides = {}) {
  const user = newUser(overrides);
  await register(page, user);
  await login(page, user);
  const pathname = new URL(page.url()).pathname;
  if (pathname !== '/dashboard') throw new Error(`sign-in of ${user.username} ended on ${page.url()}`);
  return user;
}

// Signs out through the user menu's form; ends on the sign-in page.
async function logout(page) {
  await Promise.all([
    page.waitForNavigation(),
    page.evaluate(() => document.querySelector('form[action="/logout"]').submit()),
  ]);
}

// Posts a form body with the browser's own cookies (for setting up data
// quickly); returns the final response after redirects.
async function postForm(page, pathname, fields) {
  return page.request.post(pathname, { form: fields });
}

// Clicks a show-password link placed well down a page that scrolls, and
// checks that the page stayed where it was and the URL gained no "#".
async function clickKeepsPlace(page, link) {
  await page.addStyleTag({ content: 'body { padding-top: 1500px !important; padding-bottom: 1500px !important; }' });
  await link.scrollIntoViewIfNeeded();
  const before = { url: page.url(), scrollY: await page.evaluate(() => window.scrollY) };
  if (!(before.scrollY > 0)) throw new Error('the page did not scroll before the toggle');
  await link.click();
  const after = { url: page.url(), scrollY: await page.evaluate(() => window.scrollY) };
  if (after.url !== before.url || after.scrollY !== before.scrollY) {
    throw new Error(`the toggle moved the page: ${JSON.stringify(before)} -> ${JSON.stringify(after)}`);
  }
}

module.exports = {
  clickKeepsPlace,
  repoRoot,
  artifactsDir,
  startServer,
  spawnTied,
  launchBrowser,
  routeOutside,
  startApp,
  newUser,
  register,
  login,
  registerAndLogin,
  logout,
  postForm,
};
