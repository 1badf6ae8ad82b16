#!/usr/bin/gjs
// Another program's window, for the tests on a real desktop: it takes the focus when it appears,
// as a newly opened program does, and stays until it is ended.
imports.gi.versions.Gtk = '4.0';
const {GLib, Gtk} = imports.gi;

Gtk.init();
const window = new Gtk.Window({title: 'Another program', default_width: 640, default_height: 400});
window.set_child(new Gtk.Label({label: 'The user works here'}));
const loop = new GLib.MainLoop(null, false);
window.connect('close-request', () => loop.quit());
window.present();
loop.run();
