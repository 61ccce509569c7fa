export const brightnessRange = { min: 20, max: 100 };

/** A JSON value in the browser's local storage. Without that storage it lasts as long as the page. */
function stored<T>(key: string, fallback: T): { value: T } {
  let value = $state(fallback);
  try {
    const saved = JSON.parse(localStorage.getItem(key) ?? 'null');
    if (typeof saved === typeof fallback) value = saved;
  } catch {
    // Unreadable: the fallback stands.
  }
  return {
    get value() {
      return value;
    },
    set value(next) {
      value = next;
      try {
        localStorage.setItem(key, JSON.stringify(next));
      } catch {
        // Storage is full or forbidden.
      }
    },
  };
}

const locale = stored('locale', '');
const brightness = stored('screen_brightness_2', 50);
const ignoreIdle = stored('screen_ignore', false);
const devMode = stored('devMode', false);

/** The settings that belong to this browser rather than to the cabinet. */
export const preferences = {
  get locale() {
    return locale.value;
  },
  set locale(id) {
    locale.value = id;
  },
  get brightness() {
    return Math.min(Math.max(Math.round(brightness.value), brightnessRange.min), brightnessRange.max);
  },
  set brightness(percent) {
    brightness.value = percent;
  },
  /** A remote browser that neither returns to the main view nor locks. */
  get ignoreIdle() {
    return ignoreIdle.value;
  },
  set ignoreIdle(ignore) {
    ignoreIdle.value = ignore;
  },
  /** Set by hand in the browser's tools. Offers the first-time setup and keeps the page from reloading itself. */
  get devMode() {
    return devMode.value;
  },
};
