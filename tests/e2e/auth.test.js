// Sign-in, registration and sign-out in a real browser.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const h = require('./helpers');

let app;

before(async () => {
  app = await h.startApp();
});

after(async () => {
  if (app) await app.close();
});

test('register, sign in, land on the dashboard and sign out', { timeout: 60_000 }, async () => {
  const { page, context } = app;
  const user = h.newUser();

  await h.register(page, user);
  const afterRegister = new URL(page.url());
  assert.equal(afterRegister.pathname, '/login');
  assert.equal(await page.title(), 'Login - PumpWise');
  assert.equal((await page.locator('.alert.alert-success').innerText()).trim(), 'Account created successfully');
  assert.deepEqual(await context.cookies(), [], 'registration signs nobody in');

  await h.login(page, user);
  assert.equal(new URL(page.url()).pathname, '/dashboard');
  const [cookie] = await context.cookies();
  assert.equal(cookie.name, 'session_id');
  assert.match(cookie.value, /^[0-9a-f]{64}$/);
  assert.equal(cookie.httpOnly, true);
  assert.equal(cookie.sameSite, 'Strict');

  await h.logout(page);
  assert.equal(new URL(page.url()).pathname, '/login');
  assert.deepEqual(await context.cookies(), []);
  await page.goto('/');
  assert.equal(new URL(page.url()).pathname, '/login');
  assert.deepEqual(app.errors, []);
});

test('a failed registration shows its message on an empty form', { timeout: 60_000 }, async () => {
  const { page } = app;
  await h.register(page, h.newUser({ confirmPassword: 'something-else' }));
  assert.equal(new URL(page.url()).pathname, '/register');
  const alert = page.locator('.alert.alert-danger');
  assert.equal((await alert.innerText()).trim(), 'Passwords do not match');
  assert.equal(await page.inputValue('input[name="username"]'), '');
  assert.equal(await page.inputValue('select[name="base_currency"]'), 'EUR');
});

test('a wrong password keeps the visitor on the sign-in page', { timeout: 60_000 }, async () => {
  const { page } = app;
  const user = h.newUser();
  await h.register(page, user);
  await h.login(page, { ...user, password: 'not-the-password' });
  assert.equal(new URL(page.url()).pathname, '/login');
  const alert = page.locator('.alert.alert-danger');
  assert.equal((await alert.innerText()).trim(), 'Invalid username or password');
});

test('the show-password link toggles only its own field', { timeout: 60_000 }, async () => {
  const { page } = app;
  await page.goto('/register');
  const password = page.locator('input[name="password"]');
  const confirm = page.locator('input[name="confirm_password"]');
  const toggle = page.locator('a[data-target="password"]');

  await toggle.click();
  assert.equal(await password.getAttribute('type'), 'text');
  assert.equal(await confirm.getAttribute('type'), 'password');
  const openIcon = await toggle.locator('svg').innerHTML();

  await toggle.click();
  assert.equal(await password.getAttribute('type'), 'password');
  assert.notEqual(await toggle.locator('svg').innerHTML(), openIcon, 'the icon changes back');
  assert.deepEqual(app.errors, []);
});

test('a show-password toggle keeps the sign-in page where it is', { timeout: 60_000 }, async () => {
  const { page } = app;
  await page.goto('/login');
  const toggle = page.locator('a[data-target="password"]');
  await h.clickKeepsPlace(page, toggle);
  assert.equal(await page.getAttribute('input[name="password"]', 'type'), 'text');
  await h.clickKeepsPlace(page, toggle);
  assert.equal(await page.getAttribute('input[name="password"]', 'type'), 'password');
  assert.deepEqual(app.errors, []);
});

test('the sign-in page renders with the UI kit styles', { timeout: 60_000 }, async () => {
  const { page } = app;
  await page.goto('/login');
  // The pinned style sheet applied: the primary button takes its colours from it.
  const styled = await page.evaluate(() => {
    const btn = document.querySelector('button.btn-primary');
    return getComputedStyle(btn).backgroundColor !== 'rgba(0, 0, 0, 0)';
  });
  assert.ok(styled, 'tabler.min.css was loaded');
  assert.ok(await page.evaluate(() => typeof window.tabler === 'object'), 'tabler.min.js ran');
  await page.screenshot({ path: path.join(h.artifactsDir(), 'login.png'), fullPage: true });
});
