// The settings page in a real browser: profile, password and account deletion.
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

// Answers the next browser dialogs in order (false dismisses, true accepts,
// a text is typed into a prompt); returns the messages shown.
function answerDialogs(page, answers) {
  const shown = [];
  const onDialog = async (dialog) => {
    shown.push(dialog.message());
    const answer = answers.shift();
    if (answer === false || answer === undefined) await dialog.dismiss();
    else await dialog.accept(typeof answer === 'string' ? answer : undefined);
    if (answers.length === 0) page.off('dialog', onDialog);
  };
  page.on('dialog', onDialog);
  return shown;
}

async function submitForm(page, action) {
  await Promise.all([
    page.waitForNavigation(),
    page.click(`form[action="${action}"] button[type="submit"]`),
  ]);
}

async function freshSession() {
  await app.context.clearCookies();
  return h.registerAndLogin(app.page);
}

test('changing the profile shows the success alert', { timeout: 60_000 }, async () => {
  const { page } = app;
  const user = await freshSession();
  await page.goto('/settings');
  assert.equal(await page.title(), 'Settings - PumpWise');
  assert.equal(await page.locator('.alert-dismissible').count(), 0);
  assert.equal(await page.inputValue('input[name="username"]'), user.username);
  assert.equal(await page.inputValue('select[name="base_currency"]'), 'EUR');

  const renamed = `${user.username}x`;
  await page.fill('input[name="username"]', `  ${renamed}  `);
  await page.fill('input[name="email"]', `new.${user.email}`);
  await page.selectOption('select[name="base_currency"]', 'CHF');
  await submitForm(page, '/settings/profile');

  assert.equal(new URL(page.url()).pathname, '/settings');
  const alert = page.locator('.alert.alert-success.alert-dismissible');
  assert.equal((await alert.innerText()).trim(), 'Profile updated successfully');
  assert.equal(await page.inputValue('input[name="username"]'), renamed);
  assert.equal(await page.inputValue('input[name="email"]'), `new.${user.email}`);
  assert.equal(await page.inputValue('select[name="base_currency"]'), 'CHF');
  await page.screenshot({ path: path.join(h.artifactsDir(), 'settings.png'), fullPage: true });

  // A broken rule comes back as a danger alert.
  await page.fill('input[name="username"]', 'ab');
  await submitForm(page, '/settings/profile');
  assert.equal(
    (await page.locator('.alert.alert-danger.alert-dismissible').innerText()).trim(),
    'Username must be at least 3 characters long',
  );
  assert.deepEqual(app.errors, []);
});

test('the show-password links switch each input on its own', { timeout: 60_000 }, async () => {
  const { page } = app;
  await freshSession();
  await page.goto('/settings');
  const link = page.locator('a[data-target="new_password"]');
  const drawing = () => link.locator('svg').evaluate((svg) => svg.innerHTML);
  const eye = await drawing();
  await link.click();
  assert.equal(await page.getAttribute('input[name="new_password"]', 'type'), 'text');
  assert.equal(await page.getAttribute('input[name="current_password"]', 'type'), 'password');
  const eyeOff = await drawing();
  assert.notEqual(eyeOff, eye);
  assert.match(eyeOff, /^<path stroke="none" d="M0 0h24v24H0z" fill="none"/);
  await link.click();
  assert.equal(await page.getAttribute('input[name="new_password"]', 'type'), 'password');
  assert.equal(await drawing(), eye);
  assert.deepEqual(app.errors, []);
});

test('a show-password toggle keeps the settings page where it is', { timeout: 60_000 }, async () => {
  const { page } = app;
  await freshSession();
  await page.goto('/settings');
  for (const name of ['current_password', 'new_password', 'confirm_password']) {
    await h.clickKeepsPlace(page, page.locator(`a[data-target="${name}"]`));
    assert.equal(await page.getAttribute(`input[name="${name}"]`, 'type'), 'text', name);
  }
  assert.deepEqual(app.errors, []);
});

test('after a password change only the new password signs in', { timeout: 90_000 }, async () => {
  const { page } = app;
  const user = await freshSession();
  await page.goto('/settings');
  await page.fill('input[name="current_password"]', user.password);
  await page.fill('input[name="new_password"]', 'brand-new-pass-2');
  await page.fill('input[name="confirm_password"]', 'brand-new-pass-2');
  await submitForm(page, '/settings/password');
  assert.equal(
    (await page.locator('.alert.alert-success.alert-dismissible').innerText()).trim(),
    'Password changed successfully',
  );

  await h.logout(page);
  await h.login(page, user);
  assert.equal(new URL(page.url()).pathname, '/login', 'the old password no longer signs in');
  await h.login(page, { ...user, password: 'brand-new-pass-2' });
  assert.equal(new URL(page.url()).pathname, '/dashboard');
  assert.deepEqual(app.errors, []);
});

test('deleting the account takes three answers', { timeout: 90_000 }, async () => {
  const { page, context } = app;
  const user = await freshSession();
  await page.goto('/settings');

  // A wrong word posts nothing.
  let shown = answerDialogs(page, [true, true, 'delete', true]);
  await page.click('button[onclick="confirmDeleteAccount()"]');
  await page.waitForFunction(() => true);
  assert.deepEqual(shown, [
    'Are you sure you want to delete your account? This will permanently delete all your data.',
    'This action cannot be undone. Type "DELETE" to confirm:',
    'Please type "DELETE" to confirm account deletion:',
    'Account deletion cancelled. The confirmation text did not match.',
  ]);
  assert.equal(new URL(page.url()).pathname, '/settings');

  // Cancelling the first question posts nothing either.
  shown = answerDialogs(page, [false]);
  await page.click('button[onclick="confirmDeleteAccount()"]');
  assert.equal(shown.length, 1);
  assert.equal(new URL(page.url()).pathname, '/settings');

  shown = answerDialogs(page, [true, true, 'DELETE']);
  await Promise.all([
    page.waitForNavigation(),
    page.click('button[onclick="confirmDeleteAccount()"]'),
  ]);
  assert.equal(shown.length, 3);
  assert.equal(new URL(page.url()).pathname, '/login');
  assert.deepEqual(await context.cookies(), []);

  await h.login(page, user);
  assert.equal(new URL(page.url()).pathname, '/login', 'the account is gone');
  assert.deepEqual(app.errors, []);
});

test('clearing the data asks twice before it posts', { timeout: 60_000 }, async () => {
  const { page } = app;
  await freshSession();
  await page.goto('/settings');
  let shown = answerDialogs(page, [true, false]);
  await page.click('button[onclick="confirmClearData()"]');
  await page.waitForFunction(() => true);
  assert.deepEqual(shown, [
    'Are you sure you want to clear all your data? This will delete all fuel stops and vehicles permanently.',
    'This action cannot be undone. Are you absolutely sure?',
  ]);
  assert.equal(new URL(page.url()).pathname, '/settings');

  shown = answerDialogs(page, [true, true]);
  const [response] = await Promise.all([
    page.waitForNavigation(),
    page.click('button[onclick="confirmClearData()"]'),
  ]);
  assert.equal(shown.length, 2);
  assert.equal(response.request().redirectedFrom().method(), 'POST');
  assert.equal(new URL(response.request().redirectedFrom().url()).pathname, '/settings/clear-data');
  assert.equal(new URL(page.url()).pathname, '/settings');
  assert.match(await page.locator('.alert-success').innerText(), /All data cleared/);
  assert.deepEqual(app.errors, []);
});
