import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { App } from './app/App';
import { installTestHooks } from './app/testHooks';
import { opener } from './shell';
import './index.css';

installTestHooks();
// Links that would open a new window go to the system's browser (or mail or phone handler).
opener.interceptLinkClicks();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
