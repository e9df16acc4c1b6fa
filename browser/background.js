// zantro's extension: its background, as Chrome and Edge run it, a service worker. Firefox
// runs the same parts, as the manifest's background scripts, in this order.
'use strict';

importScripts('helper.js', 'words.js', 'kept.js', 'menus.js');
