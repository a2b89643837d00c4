// How the pages look in a real browser: the user menu's text, the station
// toast on screen, tall sign-in cards on a phone, and table values kept on one
// line. Each check leaves a screenshot in the artifacts folder.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const h = require('./helpers');

let app;
let vehicleID;

before(async () => {
  app = await h.startApp();
  await app.page.setViewportSize({ width: 1366, height: 768 });
  await h.registerAndLogin(app.page, { username: 'asanna' });
  await h.postForm(app.page, '/vehicles/add', {
    name: 'Family Golf Variant',
    make: 'Volkswagen',
    model: 'Golf',
    year: '2020',
    license_plate: 'B-XY 1234',
    fuel_type: 'Diesel',
    is_active: 'on',
    notes: '',
  });
  await app.page.goto('/dashboard');
  vehicleID = await app.page.locator('select[name="vehicle_id"] option').nth(1).getAttribute('value');
  for (const date of ['2024-03-07', '2024-02-01']) {
    await h.postForm(app.page, '/add', {
      date,
      vehicle_id: vehicleID,
      station_name: 'Aral',
      location: 'Aral Tankstelle, Hauptstraße 112, 10115 Berlin-Mitte',
      fuel_type: 'Premium Diesel',
      amount: '30.15',
      price_per_liter: '1.859',
      total_cost: '56.05',
      currency: 'EUR',
      odometer: '134850',
      trip_length: '512.5',
      notes: '',
    });
  }
});

after(async () => {
  if (app) await app.close();
});

function shot(page, name, fullPage = false) {
  return page.screenshot({ path: path.join(h.artifactsDir(), `look-${name}.png`), fullPage });
}

test('the user menu reads "Signed in as" and the name apart', { timeout: 60_000 }, async () => {
  const { page } = app;
  await page.goto('/dashboard');
  await page.click('a[aria-label="Open user menu"]');
  const item = page.locator('.dropdown-menu.show .dropdown-item').first();
  await item.waitFor();
  await shot(page, 'user-menu');
  const gap = await item.evaluate((el) => {
    const text = el.querySelector('.text-muted').getBoundingClientRect();
    const name = el.querySelector('strong').getBoundingClientRect();
    return name.top >= text.bottom ? Infinity : name.left - text.right;
  });
  assert.ok(gap >= 3, `gap between "Signed in as" and the name: ${gap}px`);
});

test('the "Station selected" toast shows on screen', { timeout: 60_000 }, async () => {
  const { page, context } = app;
  await context.grantPermissions(['geolocation']);
  await context.setGeolocation({ latitude: 52.52, longitude: 13.405 });
  await page.route('https://overpass-api.de/api/interpreter', (route) =>
    route.fulfill({
      status: 200,
      headers: { 'content-type': 'application/json', 'access-control-allow-origin': '*' },
      body: JSON.stringify({
        elements: [{ type: 'node', id: 1, lat: 52.521, lon: 13.405, tags: { name: 'Near' } }],
      }),
    }),
  );
  await page.goto('/add');
  await page.click('button:has-text("Find Nearby")');
  // A modal still fading in ignores the hide that picking a station asks for.
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        const el = document.getElementById('stationSearchModal');
        const modal = bootstrap.Modal.getInstance(el);
        if (modal && el.classList.contains('show') && !modal._isTransitioning) resolve();
        else el.addEventListener('shown.bs.modal', () => resolve(), { once: true });
      }),
  );
  await page.click('#stationSearchResults .station-result');
  const toast = page.locator('.toast');
  await toast.waitFor();
  await page.waitForSelector('#stationSearchModal', { state: 'hidden' });
  await page.waitForFunction(() => document.querySelector('.toast').classList.contains('show'));
  await shot(page, 'toast');
  const box = await toast.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
  });
  const view = page.viewportSize();
  assert.ok(box.top >= 0 && box.bottom <= view.height, `toast from ${box.top} to ${box.bottom}`);
  assert.ok(box.left >= 0 && box.right <= view.width, `toast from ${box.left} to ${box.right}`);
  await page.unroute('https://overpass-api.de/api/interpreter');
});

test('on a phone a tall sign-in card can be read from its top', { timeout: 60_000 }, async () => {
  const page = await app.context.newPage();
  await page.setViewportSize({ width: 360, height: 560 });
  for (const pathname of ['/register', '/login?success=Account+created+successfully']) {
    await page.goto(pathname);
    await page.evaluate(() => window.scrollTo(0, 0));
    await shot(page, `phone${pathname.split('?')[0].replace('/', '-')}`);
    const top = await page.evaluate(
      () => document.querySelector('.navbar-brand').getBoundingClientRect().top + window.scrollY,
    );
    assert.ok(top >= 0, `${pathname}: the brand starts at ${top}px`);
    const cardTop = await page.evaluate(() => document.querySelector('.card').getBoundingClientRect().top);
    assert.ok(cardTop >= 0, `${pathname}: the card starts at ${cardTop}px`);
  }
  await page.close();
});

test('table dates, amounts and readings stay on one line at 1366 px', { timeout: 60_000 }, async () => {
  const { page } = app;
  await page.goto('/dashboard');
  await shot(page, 'table', true);
  const broken = await page.$$eval('table.card-table tbody td', (cells) => {
    const lines = (el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    };
    const out = [];
    for (const td of cells) {
      const label = td.getAttribute('data-label');
      if (!label || label === 'Location' || label === 'Vehicle') continue;
      for (const el of td.querySelectorAll('.font-weight-medium, .text-muted')) {
        if (lines(el) > 1) out.push(`${label}: ${el.textContent}`);
      }
    }
    return out;
  });
  assert.deepEqual(broken, []);
  // The actions stay in view beside them.
  const overflow = await page.$eval('.table-responsive', (el) => el.scrollWidth - el.clientWidth);
  assert.ok(overflow <= 0, `the table is ${overflow}px wider than its card`);
});
