// The data management of the settings page in a real browser: the two
// exports download and parse, export + clear + import gives back the same
// dashboard, and the preferences form says it changes nothing.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const h = require('./helpers');

let app;

before(async () => {
  app = await h.startApp();
});

after(async () => {
  if (app) await app.close();
});

// RFC 4180 records of a CSV text.
function parseCSV(text) {
  const records = [];
  let record = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i += 1;
      } else if (c === '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c === '"') {
      quoted = true;
    } else if (c === ',') {
      record.push(field);
      field = '';
    } else if (c === '\r' && text[i + 1] === '\n') {
      record.push(field);
      records.push(record);
      record = [];
      field = '';
      i += 1;
    } else {
      field += c;
    }
  }
  return records;
}

// Answers the next browser dialogs in order; returns the messages shown.
function acceptDialogs(page, count) {
  const shown = [];
  const onDialog = async (dialog) => {
    shown.push(dialog.message());
    await dialog.accept();
    if (shown.length === count) page.off('dialog', onDialog);
  };
  page.on('dialog', onDialog);
  return shown;
}

// A fresh signed-in user with two vehicles and three stops.
async function userWithStops() {
  await app.context.clearCookies();
  const { page } = app;
  const user = await h.registerAndLogin(page);
  for (const name of ['Golf', 'Zoe']) {
    const res = await h.postForm(page, '/vehicles/add', {
      name, make: 'Make', model: 'Model', fuel_type: 'Diesel', is_active: 'on',
    });
    assert.equal(res.ok(), true);
  }
  await page.goto('/add');
  const ids = await page.$$eval('select[name="vehicle_id"] option', (os) =>
    Object.fromEntries(os.filter((o) => o.value).map((o) => [o.textContent.split(' ')[0], o.value])));
  const stops = [
    ['2024-03-01', ids.Golf, '40', '1.799', '71.96', '500', 'Full tank, "cheap"'],
    ['2024-03-09', ids.Zoe, '35.5', '1.85', '65.68', '450', '=1+1'],
    ['2024-03-20', ids.Golf, '42', '1.7', '71.4', '600', 'two\nlines'],
  ];
  for (const [date, vehicle, amount, price, total, trip, notes] of stops) {
    const res = await h.postForm(page, '/add', {
      date, vehicle_id: vehicle, station_name: 'Aral', location: 'Berlin', fuel_type: 'Diesel',
      amount, price_per_liter: price, total_cost: total, currency: 'EUR', odometer: '',
      trip_length: trip, notes,
    });
    assert.equal(new URL(res.url()).pathname, '/dashboard');
  }
  return user;
}

// Clicks the settings page's export link; the download's name and text.
async function download(page, label) {
  await page.goto('/settings');
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(`a:has-text("${label}")`)]);
  return { name: file.suggestedFilename(), path: await file.path(), text: fs.readFileSync(await file.path(), 'utf8') };
}

async function dashboardText(page) {
  await page.goto('/dashboard');
  return page.locator('.page-body').innerText();
}

async function alertText(page) {
  return (await page.locator('.alert').first().innerText()).trim();
}

test('both exports download as dated files that parse', { timeout: 60_000 }, async () => {
  const { page } = app;
  await userWithStops();
  const csv = await download(page, 'Export CSV');
  assert.match(csv.name, /^pumpwise-\d{4}-\d{2}-\d{2}\.csv$/);
  const records = parseCSV(csv.text);
  assert.deepEqual(records[0], ['date', 'vehicle', 'station_name', 'location', 'fuel_type', 'liters',
    'price_per_liter', 'total_price', 'currency', 'odometer', 'trip_length', 'notes']);
  assert.equal(records.length, 4);
  assert.deepEqual(records.slice(1).map((r) => [r[0], r[1], r[11]]), [
    ['2024-03-20', 'Golf', 'two\nlines'],
    ['2024-03-09', 'Zoe', "'=1+1"],
    ['2024-03-01', 'Golf', 'Full tank, "cheap"'],
  ]);

  const json = await download(page, 'Export JSON');
  assert.match(json.name, /^pumpwise-\d{4}-\d{2}-\d{2}\.json$/);
  const data = JSON.parse(json.text);
  assert.deepEqual(data.vehicles.map((v) => v.name).sort(), ['Golf', 'Zoe']);
  assert.deepEqual(data.fuel_stops.map((s) => s.notes), ['two\nlines', '=1+1', 'Full tank, "cheap"']);
  assert.equal(data.fuel_stops[1].vehicle.name, 'Zoe');
  assert.deepEqual(app.errors, []);
});

test('export, clear and import give back the same dashboard', { timeout: 90_000 }, async () => {
  const { page } = app;
  await userWithStops();
  const before = await dashboardText(page);
  assert.match(before, /Berlin/);
  const csv = await download(page, 'Export CSV');

  await page.goto('/settings');
  const shown = acceptDialogs(page, 2);
  await Promise.all([page.waitForNavigation(), page.click('button[onclick="confirmClearData()"]')]);
  assert.equal(shown.length, 2, 'clearing asks twice');
  assert.equal(new URL(page.url()).pathname, '/settings');
  assert.equal(await alertText(page), 'All data cleared');
  const empty = await dashboardText(page);
  assert.doesNotMatch(empty, /Berlin|Golf/, 'the dashboard is empty');
  await page.goto('/vehicles');
  assert.doesNotMatch(await page.locator('.page-body').innerText(), /Golf|Zoe/);

  await page.goto('/settings');
  await page.setInputFiles('input[name="csv_file"]', csv.path);
  await Promise.all([page.waitForNavigation(), page.click('form[action="/import/csv"] button[type="submit"]')]);
  assert.equal(await alertText(page), 'Imported 3 fuel stops');
  assert.equal(await dashboardText(page), before);
  assert.deepEqual(app.errors, []);
});

test('a refused import names its row and stores nothing', { timeout: 60_000 }, async () => {
  const { page } = app;
  await userWithStops();
  const csv = await download(page, 'Export CSV');
  const broken = csv.text.replace('2024-03-09', '2024-02-30');
  const file = `${csv.path}.broken.csv`;
  fs.writeFileSync(file, broken);
  await app.context.clearCookies();
  await h.registerAndLogin(page);
  await page.goto('/settings');
  await page.setInputFiles('input[name="csv_file"]', file);
  await Promise.all([page.waitForNavigation(), page.click('form[action="/import/csv"] button[type="submit"]')]);
  assert.equal(await alertText(page), 'Row 3: Invalid date format');
  assert.doesNotMatch(await dashboardText(page), /Berlin/);
  fs.rmSync(file);
});

test('saving the preferences says they cannot be changed yet', { timeout: 60_000 }, async () => {
  const { page } = app;
  await app.context.clearCookies();
  await h.registerAndLogin(page);
  await page.goto('/settings');
  await page.selectOption('select[name="distance_unit"]', 'mi');
  await Promise.all([page.waitForNavigation(), page.click('form[action="/settings/preferences"] button[type="submit"]')]);
  assert.equal(new URL(page.url()).pathname, '/settings');
  assert.equal(await alertText(page), 'Preferences cannot be changed yet');
  assert.equal(await page.inputValue('select[name="distance_unit"]'), 'km');
});
