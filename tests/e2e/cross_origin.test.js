// A page served from another port of the same host tries to post into the
// signed-in user's account; the browser sends the session cookie (same site),
// the server refuses the post (other origin). The app's own forms still work.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const h = require('./helpers');

let app;
let attacker;
let attackerURL;

// Serves one page that posts a form to `target` as soon as it loads.
function startAttacker(target) {
  const page = `<!doctype html><html><body>
<form method="POST" action="${target}"><input type="hidden" name="x" value="1"></form>
<script>document.forms[0].submit();</script>
</body></html>`;
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(page);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

before(async () => {
  app = await h.startApp();
  attacker = await startAttacker(`${app.baseURL}/settings/delete-account`);
  attackerURL = `http://127.0.0.1:${attacker.address().port}/`;
});

after(async () => {
  if (attacker) await new Promise((resolve) => attacker.close(resolve));
  if (app) await app.close();
});

test('a page of another origin cannot delete the account', { timeout: 60_000 }, async () => {
  const { page } = app;
  const user = await h.registerAndLogin(page);

  const refused = page.waitForResponse(
    (res) => res.url() === `${app.baseURL}/settings/delete-account`,
  );
  await page.goto(attackerURL);
  const res = await refused;
  assert.equal(res.status(), 403);
  assert.equal(await res.text(), 'Forbidden\n');
  const sent = await res.request().allHeaders();
  assert.match(sent.cookie ?? '', /session_id=/,
    'the browser sent the session cookie: only the origin check stopped the post');

  // Still signed in, and the account is still there.
  await page.goto('/settings');
  assert.equal(await page.title(), 'Settings - PumpWise');
  await h.logout(page);
  await h.login(page, user);
  assert.equal(new URL(page.url()).pathname, '/dashboard');

  // The app's own forms still post.
  await page.goto('/settings');
  await page.fill('input[name="email"]', `moved.${user.email}`);
  await Promise.all([
    page.waitForNavigation(),
    page.click('form[action="/settings/profile"] button[type="submit"]'),
  ]);
  assert.equal(new URL(page.url()).pathname, '/settings');
  assert.equal(await page.inputValue('input[name="email"]'), `moved.${user.email}`);
});
