import { mount } from 'svelte';
import App from './App.svelte';
import { useLocale } from './locales/text.svelte';
import { rpc } from './state/connection.svelte';
import { preferences } from './state/preferences.svelte';
import './styles.css';

// Nobody sees the panel's console, so faults go to the service's log.
addEventListener('error', ({ message }) => rpc.notify('Log', `Page error: ${message}`));
addEventListener('unhandledrejection', ({ reason }) => rpc.notify('Log', `Page error: ${reason}`));

void useLocale(preferences.locale).then(() => mount(App, { target: document.body }));
