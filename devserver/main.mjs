// Starts the stand-in as the app's back end on a fixed loopback port (PORT, default 8787).
import { startServer } from './server.mjs';

const port = Number(process.env.PORT ?? 8787);
const s = await startServer({ port, quiet: false, otpCode: process.env.VEVURIVIRU_STAND_IN_OTP || null });
console.log(`[stand-in] listening on ${s.url} (API base ${s.url}/api, streaming ${s.streamingUrl})`);
const stop = async () => {
  await s.close();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
