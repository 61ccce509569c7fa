/** The host's connections, its firewall and the network test. */

export type NetworkInterface = 'eth0' | 'wlan0' | 'lte';

interface Addresses {
  ip: string;
  mask: string;
  gateway: string;
  dns: string;
}

export interface WiredStatus extends Addresses {
  internet: boolean;
  internetChecking: boolean;
  /** Made up by a developer's machine, which has no such port. */
  sample?: boolean;
}

export interface WiredConfig extends Addresses {
  method: 'auto' | 'manual';
  readOnly?: boolean;
  readOnlyReason?: string;
}

export interface WifiNetwork {
  ssid: string;
  /** dBm, or 0 without a reading. */
  signal: number;
  security?: string;
  band?: string;
}

export interface WifiStatus extends WifiNetwork {
  /** As wpa_supplicant names it, or UNAVAILABLE. */
  state: string;
  ip: string;
  disabled: boolean;
  disabledReason?: string;
  /** Made up by a developer's machine, which has no Wi-Fi of the panel's. */
  sample?: boolean;
}

export interface ModemStatus {
  present: boolean;
  activity: string;
  activity_detail?: string;
  sim_ready: boolean;
  /** 1 to 31; anything else is no reading. */
  rssi: number;
  rat: number;
  operator: string;
  registered: boolean;
  connected: boolean;
  recovery_count: number;
  rx_bytes: number;
  tx_bytes: number;
  bytes_per_hour: number;
}

export interface PhoneCredentials {
  ssid: string;
  password: string;
  url: string;
}

export type FirewallService = 'ssh' | 'modbus' | 'web' | 'discovery' | 'ping';

export interface FirewallPort {
  id: FirewallService;
  port: number;
  open: boolean;
  /** The kernel's rules agree with the setting. */
  applied: boolean;
  listening: boolean;
}

export interface FirewallStatus {
  config: Record<FirewallService, boolean>;
  ports: FirewallPort[];
  active: boolean;
  matches: boolean;
  simulated: boolean;
  error?: string;
  /** This browser came through the network, and may therefore open nothing. */
  viaNetwork: boolean;
}

export interface Timeline {
  intervalMs: number;
  /** The number of samples planned, or in the end taken. */
  total: number;
  /** Samples are milliseconds, and negative for a lost packet. */
  series: { name: 'gateway' | 'internet'; samples: number[]; slowMs: number }[];
}

export interface TestStep {
  id: string;
  group: 'interface' | 'internet' | 'extended';
  status: 'pending' | 'running' | 'pass' | 'warn' | 'fail' | 'skip';
  code?: string;
  /** The arguments of the code's text. */
  params?: Record<string, string>;
  advice?: string;
  detail?: string;
  values?: Record<string, string>;
  durationMs?: number;
  retried?: boolean;
  timeline?: Timeline;
}

export interface TestResult {
  /** Milliseconds. */
  finishedAt: number;
  steps: TestStep[];
}

export interface NetworkCalls {
  GetNetworkInfo(name: 'eth0'): WiredStatus;
  GetNetworkMAC(name: 'eth0' | 'wlan0'): string | undefined;
  GetNetworkConfig(): WiredConfig;
  SetNetworkConfig(config: WiredConfig): void;

  GetWifiStatus(): WifiStatus;
  ScanWifi(): WifiNetwork[] | null | undefined;
  ConnectWifi(ssid: string, password: string): void;
  ForgetWifi(): void;
  RestartModem(): void;

  StartPhoneAccess(): PhoneCredentials;
  StopPhoneAccess(): void;

  GetFirewall(): FirewallStatus;
  /** The PIN is needed only to open something. */
  SetFirewall(config: FirewallStatus['config'], servicePin: string): void;

  GetLastNetworkTest(name: NetworkInterface): TestResult | null | undefined;
  FinishNetworkTestMonitor(): void;
  /** An empty fingerprint allows none, and needs no PIN. */
  SetServiceCertificate(sha256: string, servicePin: string): void;
}

export interface NetworkStreams {
  /** Every step first, then each one as it changes. */
  StreamNetworkTest(name: NetworkInterface, extended: boolean): TestStep[];
}

export interface NetworkObjects {
  WifiStatus: WifiStatus;
  ModemStatus: ModemStatus;
  PhoneAccess: { state: 'off' | 'on' | 'error'; stations: number; offAt?: number; error?: string };
  ServiceCertificate: { sha256?: string; issuer?: string; subject?: string };
}
