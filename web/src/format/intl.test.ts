import { expect, test } from 'vitest';
import { dateFormat, intlLocale } from './intl';

// Unlike Chromium, Node knows Icelandic.
test.each<Intl.DateTimeFormatOptions>([
  { dateStyle: 'full' },
  { weekday: 'short', day: 'numeric', month: 'short' },
  { month: 'long', year: 'numeric' },
  { timeStyle: 'short' },
])('Icelandic dates are written as Icelanders do: %o', (style) => {
  const options = { ...style, timeZone: 'Asia/Tokyo' };
  for (let day = 0; day < 365; day += 5) {
    const time = Date.UTC(2026, 0, day, 20) / 1000;
    expect(dateFormat('is-IS', options).format(time)).toBe(new Intl.DateTimeFormat('is', options).format(time * 1000));
  }
});

test('and so are numbers', () => {
  expect((12345.6).toLocaleString(intlLocale('is-IS'))).toBe((12345.6).toLocaleString('is'));
});
